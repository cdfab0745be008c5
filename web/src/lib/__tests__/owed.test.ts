// @vitest-environment jsdom
// What the till owes the screen, kept where it outlives a crash (outside the desktop shell, the page's own storage).
import { describe, expect, it } from "vitest";
import { forgetReceipt, oweBookedReceipt, owedReceiptId, owedReceipts } from "@/lib/owed";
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
