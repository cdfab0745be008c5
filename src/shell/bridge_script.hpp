#pragma once
// The script injected at document start into the main frame of the page's own
// origin. It defines the frozen global window.__ZAVIV_IPC__ the page codes
// against:
//   invoke(cmd, args) -> Promise: resolves with the command's JSON result,
//                        rejects with the core's error value intact;
//   listen(event, handler) -> Promise<unsubscribe>; the handler receives
//                        {event, id, payload}.
// Answers arrive as envelopes {"ok", "value"|"error"}, a long text field
// possibly after the envelope (resolve_envelope_with_tail), a long envelope in
// parts the script asks for one by one (channel.hpp); events are handed to
// window.__ZAVIV_IPC_DELIVER__(event, payloadJson) as function arguments.
//
// The message handler itself is reachable from every frame of the page,
// sandboxed and foreign ones included. So every message begins with a key
// made afresh at each start that only this script knows (it lives in the
// script's closure, never in a global); the channel refuses any message
// without it before reading anything else.

#include <string>
#include <string_view>

namespace pelvarok::shell {

inline constexpr std::string_view kMessageHandlerName = "zaviv";

// The channel key: 32 random bytes as 64 lower-case hex digits.
inline constexpr std::size_t kChannelKeyLength = 64;
inline constexpr std::string_view kChannelKeyMark = "__ZAVIV_CHANNEL_KEY__";

inline constexpr std::string_view kBridgeScriptTemplate = R"JS((() => {
  'use strict';
  const key = '__ZAVIV_CHANNEL_KEY__';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.zaviv;
  if (!port || Object.prototype.hasOwnProperty.call(window, '__ZAVIV_IPC__')) return;
  const postMessage = port.postMessage.bind(port);
  const post = (text) => postMessage(key + text);
  const parse = JSON.parse.bind(JSON);
  const stringify = JSON.stringify.bind(JSON);
  const listeners = new Map();

  // The window answers through the reply's error text (see webview_gtk.cpp):
  // an envelope is a JSON object, never one of WebKit's own error texts.
  const answer = async (text) => {
    try {
      return await post(text);
    } catch (failure) {
      const message = failure && failure.message;
      if (typeof message === 'string' && message.startsWith('{"ok":')) return message;
      throw failure;
    }
  };
  // A long text may follow the envelope instead of being escaped inside it
  // (see responder.hpp); its field waits in the value as "".
  const tailed = '{"ok":true,"tail":';
  const open = (text) => {
    const end = text.startsWith(tailed) ? text.indexOf('\n') : -1;
    if (end < 0) return parse(text);
    const envelope = parse(text.slice(0, end));
    envelope.value[envelope.tail] = text.slice(end + 1);
    return envelope;
  };
  // A long answer comes in parts, each asked for in turn (see channel.hpp), so
  // that no one message holds the page; they are joined into the envelope. A
  // part refused comes as a rejection envelope, which the call then settles with.
  const partHead = '{"ok":"part",';
  const split = (text) => {
    const end = text.indexOf('\n');
    return [end < 0 ? null : parse(text.slice(0, end)), text.slice(end + 1)];
  };
  const whole = async (text) => {
    const first = await answer(text);
    if (!first.startsWith(partHead)) return first;
    const [head, start] = split(first);
    const texts = [start];
    for (let index = 1; index < head.count; index++) {
      const next = await answer(stringify({ cmd: 'plugin:answer|part', args: { id: head.id, index } }));
      if (!next.startsWith(partHead)) return next;
      const [got, text] = split(next);
      if (!got || got.id !== head.id || got.index !== index) throw 'answer part out of order';
      texts.push(text);
    }
    return texts.join('');
  };
  const call = async (cmd, args) => {
    const envelope = open(await whole(stringify({ cmd, args: args === undefined ? {} : args })));
    if (envelope.ok) return envelope.value;
    throw envelope.error;
  };
  const invoke = async (cmd, args) => {
    if (typeof cmd !== 'string') throw 'command name must be a string';
    return call(cmd, args);
  };
  const listen = async (event, handler) => {
    if (typeof handler !== 'function') throw 'handler must be a function';
    const id = await call('plugin:event|listen', { event });
    listeners.set(id, { event, handler });
    return async () => {
      if (!listeners.delete(id)) return;
      await call('plugin:event|unlisten', { event, id });
    };
  };
  const deliver = (event, payloadJson) => {
    const payload = parse(payloadJson);
    for (const [id, entry] of Array.from(listeners)) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };
  const fixed = { enumerable: false, writable: false, configurable: false };
  Object.defineProperty(window, '__ZAVIV_IPC__', { ...fixed, value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, '__ZAVIV_IPC_DELIVER__', { ...fixed, value: deliver });
})();
)JS";

// The bridge script carrying this start's channel key (hex digits only).
inline std::string bridge_script(std::string_view key) {
  std::string script(kBridgeScriptTemplate);
  script.replace(script.find(kChannelKeyMark), kChannelKeyMark.size(), key);
  return script;
}

// Body of the function that hands one event to the page; event and payload
// are its arguments.
inline constexpr std::string_view kDeliverEventBody =
    "if (window.__ZAVIV_IPC_DELIVER__) window.__ZAVIV_IPC_DELIVER__(event, payload);";

}  // namespace pelvarok::shell
