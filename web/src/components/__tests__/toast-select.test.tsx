// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useHost } from "./dom";
import { toast, Toaster } from "../ui/toast";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../ui/select";

const dom = useHost();

describe("notices", () => {
  afterEach(() => vi.useRealTimers());

  it("show the newest three with their kind and description, and leave after four seconds or on close", () => {
    vi.useFakeTimers();
    dom.render(<Toaster />);
    act(() => {
      toast.success("Saqlandi");
      toast.error("Xatolik", { description: "Qayta urinib ko'ring" });
      toast.warning("Diqqat");
      toast.success("Yana");
    });
    const shown = () => [...dom.host.querySelectorAll("[role=status]")].map((e) => `${e.getAttribute("data-type")}: ${e.textContent}`);
    expect(shown()).toEqual(["error: XatolikQayta urinib ko'ring", "warning: Diqqat", "success: Yana"]);
    act(() => dom.host.querySelector<HTMLButtonElement>("[role=status] button")!.click());
    expect(shown()).toEqual(["warning: Diqqat", "success: Yana"]);
    act(() => vi.advanceTimersByTime(4000));
    expect(shown()).toEqual([]);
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
