// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { resetLanguageForTests, setLanguage } from "@/lib/i18n";
import { ru } from "@/lib/i18n/ru";
import { uz } from "@/lib/i18n/uz";
import { useHost } from "./dom";
import { DialogContent, DialogRoot, DialogTitle } from "../ui/dialog-radix";
import { Sheet, SheetContent, SheetTitle } from "../ui/sheet";

const dom = useHost();
afterEach(() => resetLanguageForTests());

// Dialogs and sheets render into a portal on the document's body.
const closeButton = () => document.body.querySelector<HTMLButtonElement>("button.dialog-close")!;

const kinds = [
  {
    kind: "dialog",
    draw: () => (
      <DialogRoot open>
        <DialogContent>
          <DialogTitle>Chek</DialogTitle>
        </DialogContent>
      </DialogRoot>
    ),
  },
  {
    kind: "sheet",
    draw: () => (
      <Sheet open>
        <SheetContent side="bottom">
          <SheetTitle>Savat</SheetTitle>
        </SheetContent>
      </Sheet>
    ),
  },
];

describe.each(kinds)("the $kind's close button", ({ draw }) => {
  it("speaks the cashier's language, never English", async () => {
    dom.render(draw());
    expect(closeButton().getAttribute("aria-label")).toBe(uz.common.close);
    await act(() => setLanguage("ru"));
    expect(closeButton().getAttribute("aria-label")).toBe(ru.common.close);
    expect(document.body.textContent).not.toContain("Close");
  });
});
