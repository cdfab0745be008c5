// @vitest-environment jsdom
// What the till owes the screen, kept where it outlives a crash (outside the desktop shell, the page's own storage).
import { describe, expect, it, vi } from "vitest";
import { forgetReceipt, oweBookedReceipt, owedReceiptId, owedReceipts, owedRefusals, oweRefusal, forgetRefusal } from "@/lib/owed";
import type { Receipt } from "@/lib/receipt";

const receipt = (id: string) => ({ id, payload: { total_amount: 500_000 } }) as unknown as Receipt;
const kept = () => (JSON.parse(localStorage.getItem("zaviv.owed.receipts") ?? "[]") as { receipt: { id: string } }[]).map((o) => o.receipt.id);

describe("receipts owed to the screen and the printer", () => {
  it("owes a booking once, and never again in the page's life once its receipt was seen", async () => {
    await oweBookedReceipt(receipt("rc-1"));
    await oweBookedReceipt(receipt("rc-1"));
    expect((await owedReceipts()).map(owedReceiptId)).toEqual(["rc-1"]);
    await forgetReceipt("rc-1");
    // A kept attempt of the same sale, completed after the start showed its receipt, learns the booking again.
    await oweBookedReceipt(receipt("rc-1"));
    await oweBookedReceipt(receipt("rc-2"));
    expect((await owedReceipts()).map(owedReceiptId)).toEqual(["rc-2"]);
    expect(kept()).toEqual(["rc-2"]);
  });
});

describe("a kept list whose read failed", () => {
  it("is read again: what it kept is told, and the changes made meanwhile are made on it and kept", async () => {
    const refusal = (key: string) => ({ key, lines: `Non ×1 (${key})`, total: 500_000, body: {}, code: "shift_not_open", status: 409 });
    localStorage.setItem("zaviv.owed.refusals", JSON.stringify([refusal("a"), refusal("b")]));
    const real = Storage.prototype.getItem;
    const read = vi.spyOn(Storage.prototype, "getItem").mockImplementationOnce(() => {
      throw new Error("the store failed");
    });
    expect(await owedRefusals()).toEqual([]);
    // Meanwhile the till learns another refusal, and the cashier acts on one kept before.
    const acting = Promise.all([oweRefusal(refusal("c")), forgetRefusal("a")]);
    expect(localStorage.getItem("zaviv.owed.refusals")).toContain('"a"');
    read.mockImplementation(real);
    const keys = () => (JSON.parse(localStorage.getItem("zaviv.owed.refusals") ?? "[]") as { key: string }[]).map((r) => r.key);
    await vi.waitFor(() => expect(keys()).toEqual(["b", "c"]), { timeout: 5000 });
    await acting;
    expect((await owedRefusals()).map((r) => r.key)).toEqual(["b", "c"]);
    read.mockRestore();
  });
});
