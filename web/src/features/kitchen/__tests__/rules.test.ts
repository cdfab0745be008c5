import { describe, expect, it } from "vitest";
import { minutesSince } from "@/utils/minutes";
import { ageTone, displayAddress, ticketHeading } from "../rules";

describe("a ticket's age", () => {
  const now = Date.parse("2026-03-05T10:00:00Z");
  const sentAgo = (s: number) => new Date(now - s * 1000).toISOString();
  it.each([
    ["9 minutes 59 seconds", 599, "new", "neutral"],
    ["10 minutes", 600, "new", "warning"],
    ["19 minutes", 1199, "preparing", "warning"],
    ["20 minutes", 1200, "preparing", "destructive"],
    ["an hour, ready", 3600, "ready", "neutral"],
  ] as const)("%s", (_name, seconds, status, tone) => {
    expect(ageTone(minutesSince(sentAgo(seconds), now), status)).toBe(tone);
  });

  it.each([
    ["59 seconds ago", "2026-03-05T09:59:01Z", 0],
    ["a server clock ahead of this computer", "2026-03-05T10:03:00Z", 0],
    ["no time at all", null, 0],
    ["an hour and a half", "2026-03-05T08:30:00Z", 90],
  ])("minutes since %s", (_name, iso, want) => {
    expect(minutesSince(iso, now)).toBe(want);
  });
});

describe("a ticket's heading", () => {
  it.each([
    ["a table", { table_label: "Stol 3", queue_number: 17, order_number: 1001 }, { kind: "table", text: "Stol 3" }],
    ["a pickup order", { table_label: null, queue_number: 17, order_number: 1001 }, { kind: "queue", text: "17" }],
    ["neither", { table_label: null, queue_number: null, order_number: 1001 }, { kind: "order", text: "1001" }],
  ])("%s", (_name, t, want) => {
    expect(ticketHeading({ order_id: "o", status: "new", ...t })).toEqual(want);
  });
});

describe("the queue display's address", () => {
  it.each([
    ["a browser opens its own page", false, undefined, "/display"],
    ["the till opens the paired shop", true, { device: { base_url: "https://nonvoy.pelvarok.uz/" }, last_base_url: null }, "https://nonvoy.pelvarok.uz/display"],
    ["an unpaired till opens the last shop", true, { device: null, last_base_url: "https://eski.pelvarok.uz" }, "https://eski.pelvarok.uz/display"],
    ["a till that knows no shop has no link", true, { device: null, last_base_url: null }, null],
    ["an address of another kind is never opened", true, { device: null, last_base_url: "file:///etc/passwd" }, null],
  ])("%s", (_name, inShell, status, want) => {
    expect(displayAddress(inShell, status)).toBe(want);
  });
});
