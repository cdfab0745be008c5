import { describe, expect, it } from "vitest";
import { loopbackCallbackUrl, parseConnectLink } from "../connect-link";

const state = "s".repeat(22);
const challenge = "C".repeat(43);
const dev = "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d";
const q = (over: Record<string, string | null>) => {
  const p = new URLSearchParams();
  const all: Record<string, string | null> = { port: "49152", state, challenge, ...over };
  for (const [k, v] of Object.entries(all)) if (v !== null) p.set(k, v);
  return "?" + p.toString();
};

describe("parseConnectLink", () => {
  it("reads a valid link", () => {
    expect(parseConnectLink(q({ name: "Kassa-PC" }))).toEqual({ port: 49152, state, challenge, device_id: null, name: "Kassa-PC" });
    expect(parseConnectLink(q({ device_id: dev.toUpperCase() }))?.device_id).toBe(dev.toUpperCase());
  });

  it.each([
    ["port 1024", { port: "1024" }, 1024],
    ["port 65535", { port: "65535" }, 65535],
  ])("accepts %s", (_n, over, port) => expect(parseConnectLink(q(over))?.port).toBe(port));

  it.each([
    ["port 1023", { port: "1023" }],
    ["port 65536", { port: "65536" }],
    ["port 1.5e3", { port: "1.5e3" }],
    ["port 5000.0", { port: "5000.0" }],
    ["port -5000", { port: "-5000" }],
    ["port missing", { port: null }],
    ["state of 15", { state: "a".repeat(15) }],
    ["state of 65", { state: "a".repeat(65) }],
    ["state with a dot", { state: "a".repeat(20) + "." }],
    ["state missing", { state: null }],
    ["challenge of 42", { challenge: "c".repeat(42) }],
    ["challenge of 44", { challenge: "c".repeat(44) }],
    ["challenge with =", { challenge: "c".repeat(42) + "=" }],
    ["device_id of 35", { device_id: dev.slice(1) }],
    ["device_id not hex", { device_id: "z" + dev.slice(1) }],
  ])("refuses %s", (_n, over) => expect(parseConnectLink(q(over))).toBeNull());

  it.each([
    ["16 and 64 characters of state", { state: "a".repeat(16) }],
    ["64 characters of state with _ and -", { state: "A_-z".repeat(16) }],
  ])("accepts %s", (_n, over) => expect(parseConnectLink(q(over))).not.toBeNull());

  it("cuts a long name to 80 characters and gives the empty text without one", () => {
    expect(parseConnectLink(q({ name: "x".repeat(100) }))?.name).toBe("x".repeat(80));
    expect(parseConnectLink(q({}))?.name).toBe("");
  });
});

describe("loopbackCallbackUrl", () => {
  it.each([
    [5000, [["code", "a b"], ["state", "S"]], "http://127.0.0.1:5000/callback?code=a%20b&state=S"],
    [65535, [["error", "access_denied"], ["state", "x&y"]], "http://127.0.0.1:65535/callback?error=access_denied&state=x%26y"],
  ] as const)("port %s", (port, pairs, want) => {
    expect(loopbackCallbackUrl(port, pairs as unknown as [string, string][])).toBe(want);
  });
});
