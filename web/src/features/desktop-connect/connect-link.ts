export interface ConnectLink {
  port: number;
  state: string;
  challenge: string;
  device_id: string | null;
  name: string;
}

const TOKEN = /^[A-Za-z0-9_-]+$/;

/** The link the till opens in the browser; any broken rule makes it invalid (null). */
export function parseConnectLink(query: string | URLSearchParams): ConnectLink | null {
  const q = typeof query === "string" ? new URLSearchParams(query) : query;
  const portText = q.get("port") ?? "";
  if (!/^\d{1,5}$/.test(portText)) return null;
  const port = Number(portText);
  if (port < 1024 || port > 65535) return null;
  const state = q.get("state") ?? "";
  if (state.length < 16 || state.length > 64 || !TOKEN.test(state)) return null;
  const challenge = q.get("challenge") ?? "";
  if (challenge.length !== 43 || !TOKEN.test(challenge)) return null;
  const device = q.get("device_id");
  if (device !== null && !/^[0-9A-Fa-f-]{36}$/.test(device)) return null;
  const name = [...(q.get("name") ?? "")].slice(0, 80).join("");
  return { port, state, challenge, device_id: device, name };
}

/** The till's loopback listener, with the pairs in the given order. */
export function loopbackCallbackUrl(port: number, pairs: [string, string][]): string {
  const qs = pairs.map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(v)}`).join("&");
  return `http://127.0.0.1:${port}/callback?${qs}`;
}
