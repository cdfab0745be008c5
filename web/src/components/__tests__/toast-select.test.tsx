// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { useHost } from "./dom";
import { toast, Toaster } from "../ui/toast";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../ui/select";

const dom = useHost();

describe("notices", () => {
  const shown = () =>
    [...dom.host.querySelectorAll("[data-sonner-toast]")]
      .filter((e) => e.getAttribute("data-visible") !== "false" && e.getAttribute("data-removed") !== "true")
      .map((e) => `${e.getAttribute("data-type")}: ${e.querySelector("[data-title]")?.textContent ?? ""}${e.querySelector("[data-description]")?.textContent ?? ""}`)
      .sort();

  // jsdom has no media queries; the notices follow the system's colour scheme through one.
  window.matchMedia ??= ((query: string) =>
    ({ matches: false, media: query, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {} }) as unknown as MediaQueryList);

  // Runs first: no notice has been asked for in this page yet.
  it("are not drawn, and their library not fetched, before the first notice", async () => {
    await act(async () => {
      dom.render(<Toaster />);
      toast.dismiss();
      await import("sonner");
      await new Promise((r) => setTimeout(r, 50));
    });
    expect(dom.host.querySelector("section[aria-label^=Notifications]")).toBeNull();
    expect(dom.host.innerHTML).toBe("");
  });

  it("asked for before the notices are drawn, show the newest three with their kind and description, and leave on close", async () => {
    // Notices leave by themselves after a few seconds, which a busy machine can spend before the
    // checks below: a hidden page holds their timers, so only the close button makes one leave.
    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    // The page may speak before the library has arrived: nothing is lost.
    toast.success("Saqlandi");
    toast.error("Xatolik", { description: "Qayta urinib ko'ring" });
    toast.warning("Diqqat");
    toast.success("Yana");
    await act(async () => {
      dom.render(<Toaster />);
      await import("sonner");
      await new Promise((r) => setTimeout(r, 50));
    });
    await vi.waitFor(() => expect(shown()).toEqual(["error: XatolikQayta urinib ko'ring", "success: Yana", "warning: Diqqat"]), { timeout: 30_000 });
    const yana = [...dom.host.querySelectorAll("[data-sonner-toast]")].find((e) => e.textContent?.includes("Yana"))!;
    await act(async () => yana.querySelector<HTMLButtonElement>("[data-close-button]")!.click());
    await vi.waitFor(() => expect(shown()).toEqual(["error: XatolikQayta urinib ko'ring", "success: Saqlandi", "warning: Diqqat"]), { timeout: 30_000 });
  });
});

describe("a select before its list is loaded", () => {
  const draw = (value: string) =>
    dom.render(
      <Select value={value} onValueChange={() => undefined}>
        <SelectTrigger aria-label="Filial">
          <SelectValue placeholder="Tanlang" />
        </SelectTrigger>
        <SelectContent>
          {[["b-1", "Markaz"], ["b-2", "Chilonzor"]].map(([v, name]) => (
            <SelectItem key={v} value={v}>
              {name}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>,
    );

  it.each([
    ["b-2", "Chilonzor", null],
    ["", "Tanlang", ""],
    ["b-9", "", null],
  ])("value %j shows %j", (value, text, placeholderMark) => {
    draw(value);
    const trigger = dom.host.querySelector("button[role=combobox]")!;
    expect(trigger.getAttribute("aria-label")).toBe("Filial");
    expect(trigger.textContent).toBe(text);
    expect(trigger.getAttribute("data-placeholder")).toBe(placeholderMark);
    expect(dom.host.querySelectorAll("[role=option]").length).toBe(0);
  });
});
