#pragma once
// What a person does in the page, as script for ProgramDriver::page: find by
// visible text, click, press, type, choose in a list, wait for a text to show
// or go. Every wait ends with an error that names what it waited for and
// what the screen said instead.
//
// Two sets of hands, each a script of its own: kPageHands acts inside the open
// dialog when there is one, as a person can only reach what lies on top;
// kScopedHands names where on the screen it acts (a dialog by its title, a
// card or a column by its label), for boards where the same button stands in
// every card. Either follows kHandsBase.

namespace pelvarok::testing {

inline constexpr const char* kHandsBase = R"JS(
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const shown = (el) => !!el && el.getClientRects().length > 0;
)JS";

inline constexpr const char* kPageHands = R"JS(
const words = (el) => (el.textContent || "").replace(/\s+/g, " ").trim();
async function until(find, what, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() > end) throw new Error("not found: " + what + " | " + document.body.innerText.slice(0, 600));
    await sleep(100);
  }
}
// Within the open dialog when there is one: what lies under it cannot be clicked.
const scope = () => [...document.querySelectorAll("[role=dialog],[role=alertdialog]")].filter(shown).pop() || document;
const clickable = () =>
  [...scope().querySelectorAll("button,summary,a,[role=menuitem],[role=option],[role=radio],[role=switch]")]
    .filter((b) => shown(b) && !b.disabled && b.getAttribute("aria-disabled") !== "true");
const button = (name) => { const all = clickable(); return all.find((b) => words(b) === name) || all.find((b) => words(b).startsWith(name)); };
async function click(name, ms) { (await until(() => button(name), name, ms)).click(); }
// What opens on a pointer press rather than a click (a menu's trigger).
async function press(name) {
  const b = await until(() => button(name), name);
  b.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerType: "mouse" }));
}
// A key as a page-wide shortcut sees it.
function key(k) { window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })); }
function field(label) {
  const l = [...scope().querySelectorAll("label")].find((x) => shown(x) && words(x) === label);
  if (l) return l.htmlFor ? document.getElementById(l.htmlFor) : l.querySelector("input,textarea");
  return [...scope().querySelectorAll("input,textarea")].find((x) => shown(x) && x.getAttribute("aria-label") === label);
}
async function type(label, value) {
  const input = await until(() => field(label), label);
  input.focus();
  const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}
// A product's tile, online or offline, by the product's name.
const tile = (name) => [...document.querySelectorAll(".pos-tile,.offline-tile")].find((b) => shown(b) && !b.disabled && words(b.firstElementChild) === name);
async function pick(name) { (await until(() => tile(name), "tile " + name)).click(); }
// Chooses in a drop-down list (trigger found by its labelling id) the option that begins with `text`.
async function choose(labelledBy, text) {
  const trigger = await until(() => scope().querySelector(`[aria-labelledby=${labelledBy}]`), labelledBy);
  trigger.click();
  const option = await until(() => [...document.querySelectorAll("[role=option]")].find((o) => shown(o) && words(o).startsWith(text)), text);
  option.click();
  await until(() => words(trigger).startsWith(text), "chosen: " + text);
}
async function turn_on(label) {
  const s = () => scope().querySelector(`[role=switch][aria-label="${label}"]`);
  await until(s, label);
  if (s().getAttribute("aria-checked") !== "true") s().click();
  await until(() => s().getAttribute("aria-checked") === "true", "on: " + label);
}
async function see(text, ms) { await until(() => document.body.innerText.includes(text), text, ms); }
async function gone(text, ms) { await until(() => !document.body.innerText.includes(text), "gone: " + text, ms); }
)JS";

inline constexpr const char* kScopedHands = R"JS(
const words = (el) => (el.innerText || el.textContent || "").replace(/[\s\u00a0\u202f]+/g, " ").trim();
async function until(find, what, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const found = find();
    if (found) return found;
    if (Date.now() > end) {
      const open = all("[role=dialog],[role=alertdialog]").map((d) => d.innerText.slice(0, 500)).join(" || ");
      throw new Error("not found: " + what + " | " + location.pathname + " | " + (open || document.body.innerText.slice(0, 600)));
    }
    await sleep(100);
  }
}
const all = (sel, root) => [...(root || document).querySelectorAll(sel)].filter(shown);
// The open dialog with this title; the card or column with this label.
const dialog = (title) => () =>
  all("[role=dialog],[role=alertdialog]").find((d) => {
    const t = document.getElementById(d.getAttribute("aria-labelledby") || "");
    return t && words(t) === title;
  });
const labelled = (label, root) => () => all("[aria-label]", root && root()).find((e) => e.getAttribute("aria-label") === label);
function control(name, exact, root) {
  const scope = root ? root() : document;
  if (!scope) return undefined;
  return all("button,summary,a,[role=menuitem],[role=radio]", scope).find(
    (b) => !b.disabled && b.getAttribute("aria-disabled") !== "true" && (exact ? words(b) === name : words(b).startsWith(name)),
  );
}
async function click(name, root, exact = true) { (await until(() => control(name, exact, root), name)).click(); }
async function clickStart(name, root) { await click(name, root, false); }
// Menus open on the pointer going down, as under a finger or a mouse.
async function press(find, what) {
  const el = await until(find, what);
  el.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0, pointerType: "mouse" }));
}
function input(label, root) {
  const scope = root ? root() : document;
  if (!scope) return undefined;
  // A required field's label may carry its mark.
  const l = all("label", scope).find((x) => words(x) === label || words(x).replace(/ ?\*$/, "") === label);
  if (l) return l.htmlFor ? document.getElementById(l.htmlFor) : l.querySelector("input,textarea");
  return all("input,textarea", scope).find((x) => x.getAttribute("aria-label") === label);
}
async function type(label, value, root) {
  const el = await until(() => input(label, root), label);
  el.focus();
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value").set.call(el, value);
  el.dispatchEvent(new Event("input", { bubbles: true }));
}
// Money is written with no-break spaces; the steps write plain ones.
const plain = (text) => text.replace(/[\u00a0\u202f]/g, " ");
const has = (text, root) => () => {
  const scope = root ? root() : document.body;
  return !!scope && plain(scope.innerText).includes(plain(text));
};
async function see(text, root, ms) { await until(has(text, root), text, ms); }
async function gone(text, ms) { await until(() => !document.body.innerText.includes(text), "gone: " + text, ms); }
function key(k) {
  (document.activeElement || document.body).dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
}
)JS";

// The till's sign-in page reached anew, then a cashier signed in with a shift
// opened, in Uzbek. The address changes before the sign-in page replaces the
// one shown: a click in between would land on the page that is going away, so
// kLeaveForSignIn leaves a mark behind with that page, and kOnSignInPage holds
// once the new one has loaded without it.
inline constexpr const char* kLeaveForSignIn =
    R"JS(window.__leaving = true; setTimeout(() => location.assign("/login"), 100);)JS";
inline constexpr const char* kOnSignInPage =
    "return !window.__leaving && location.pathname === '/login' && document.readyState === 'complete';";
inline constexpr const char* kSignInAndOpenShift = R"JS(
  await click("Boshqa usullar");
  await click("Email va parol bilan kirish");
  await type("Email", "kassir@demo.uz");
  await type("Parol", "maxfiy-parol");
  await click("Kirish");
  await see("Kassadagi boshlang'ich naqd");
  await click("Smenani ochish");
  await see("Smena № 1");
)JS";

}  // namespace pelvarok::testing
