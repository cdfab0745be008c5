// What the printer is owed for a receipt after a crash or a failed count: the one paper, once.
import { describe, expect, it } from "vitest";
import { owedPrintStep } from "@/lib/owed-print";
import { rereadDelay } from "@/lib/desktop/page-state";
import type { OwedReceipt } from "@/lib/owed";
import type { Receipt } from "@/lib/receipt";

const receipt = (printed_count: number, id = "rc-1") => ({ id, printed_count }) as Receipt;
const owed = (more: object): OwedReceipt => ({ kind: "booked", receipt: receipt(0), ...more }) as OwedReceipt;

describe("the print an owed receipt is still owed", () => {
  it.each([
    ["not owed (its receipt seen): a new count, if the settings print it", undefined, { do: "count", key: null }],
    ["owed, never asked", owed({}), { do: "count", key: null }],
    ["asked, the shop's answer lost: the same count again, under its key", owed({ printing: { key: "pk-1" } }), { do: "count", key: "pk-1" }],
    ["counted, the job not taken: that paper, no second count", owed({ printing: { key: "pk-1", counted: receipt(1) } }), { do: "print", counted: receipt(1) }],
    ["the printer took it", owed({ printed: true, printing: { key: "pk-1", counted: receipt(1) } }), { do: "nothing" }],
    ["counted by the cashier's own press (an earlier version's mark)", owed({ printed: true }), { do: "nothing" }],
    ["a counted paper of another receipt is no paper of this one", owed({ printing: { key: "pk-1", counted: receipt(1, "rc-9") } }), { do: "count", key: "pk-1" }],
    ["a damaged key is no key", owed({ printing: { key: 7 } }), { do: "count", key: null }],
    ["an offline sale's receipt is not the shop's to count", { kind: "offline", input: {} } as OwedReceipt, { do: "nothing" }],
  ] as const)("%s", (_what, o, step) => {
    expect(owedPrintStep({ id: "rc-1" }, o as OwedReceipt | undefined)).toEqual(step);
  });
});

describe("a failed read of the page state, or a failed count, is tried again, less often each time, never given up", () => {
  it.each([
    [1, 500],
    [2, 1000],
    [4, 4000],
    [7, 30_000],
    [1000, 30_000],
  ])("after %i failures the next try is %i ms away", (failures, ms) => {
    expect(rereadDelay(failures)).toBe(ms);
  });
});
