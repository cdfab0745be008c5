// @vitest-environment jsdom
import { act, useState } from "react";
import { describe, expect, it } from "vitest";
import { useHost } from "./dom";
import { DatePicker } from "../dates/DatePicker";
import { DateTimePicker } from "../dates/DateTimePicker";

const dom = useHost();

const q = <T extends Element = HTMLElement>(sel: string) => dom.q<T>(sel);
const click = (el: Element | null) => act(() => (el as HTMLElement).click());
function type(input: HTMLInputElement, text: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    set.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
/** Enter in a field as a browser takes it: the key first, then, unless it was taken, the form's implicit submission. */
function pressEnter(input: HTMLInputElement) {
  act(() => {
    const key = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    if (input.dispatchEvent(key)) input.form?.requestSubmit();
  });
}

function Harness({ start, seen }: { start: string; seen: string[] }) {
  const [v, setV] = useState(start);
  return (
    <DateTimePicker
      value={v}
      today="2024-05-20"
      onChange={(x) => {
        seen.push(x);
        setV(x);
      }}
    />
  );
}

describe("DateTimePicker", () => {
  it("keeps an odd time between the steps when another date is picked", () => {
    const seen: string[] = [];
    dom.render(<Harness start="2024-05-01T10:07" seen={seen} />);
    const select = q<HTMLSelectElement>("select")!;
    const times = [...select.options].map((o) => o.value);
    expect(times.slice(times.indexOf("10:00"), times.indexOf("10:00") + 3)).toEqual(["10:00", "10:07", "10:15"]);
    click(q("button.picker-trigger"));
    type(q<HTMLInputElement>("input")!, "03.05.2024");
    pressEnter(q<HTMLInputElement>("input")!);
    expect(seen).toEqual(["2024-05-03T10:07"]);
    expect(q("[role=dialog]")).toBeNull();
  });

  it("takes noon for a first date and offers no time before a date", () => {
    const seen: string[] = [];
    dom.render(<Harness start="" seen={seen} />);
    const select = q<HTMLSelectElement>("select")!;
    expect(select.disabled).toBe(true);
    expect(select.options[0].textContent).toBe("--:--");
    click(q("button.picker-trigger"));
    click(q("[data-date='2024-05-20']"));
    expect(seen).toEqual(["2024-05-20T12:00"]);
    expect(q<HTMLSelectElement>("select")!.disabled).toBe(false);
  });
});

describe("DatePicker", () => {
  it("refuses days and typed dates outside min and max and hides Bugun when today is outside", () => {
    const seen: string[] = [];
    dom.render(<DatePicker value="2024-05-10" today="2024-05-20" min="2024-05-05" max="2024-05-15" onChange={(d) => seen.push(d)} />);
    click(q("button.picker-trigger"));
    expect(q("[data-date='2024-05-04']")!.getAttribute("aria-disabled")).toBe("true");
    click(q("[data-date='2024-05-04']"));
    expect(seen).toEqual([]);
    expect(q("[data-date='2024-05-10']")!.getAttribute("aria-pressed")).toBe("true");
    expect([...dom.host.querySelectorAll("button")].some((b) => b.textContent === "Bugun")).toBe(false);
    const input = q<HTMLInputElement>("input")!;
    type(input, "16.05.2024");
    expect(input.getAttribute("aria-invalid")).toBe("true");
    pressEnter(input);
    expect(seen).toEqual([]);
    type(input, "15.5.2024");
    expect(input.getAttribute("aria-invalid")).toBeNull();
    pressEnter(input);
    expect(seen).toEqual(["2024-05-15"]);
  });

  it("inside a form, Enter in the typed field applies the date and never sends the form", () => {
    const seen: string[] = [];
    const sent: string[] = [];
    dom.render(
      <form onSubmit={(e) => { e.preventDefault(); sent.push("sent"); }}>
        <DatePicker value="" today="2024-05-20" onChange={(d) => seen.push(d)} />
      </form>,
    );
    click(q("button.picker-trigger"));
    const input = q<HTMLInputElement>(".popover-panel input")!;
    type(input, "31.02.2024");
    pressEnter(input);
    type(input, "03.05.2024");
    pressEnter(input);
    expect(seen).toEqual(["2024-05-03"]);
    expect(sent).toEqual([]);
  });

  it("moves the shown month with the focus: Page Down from 31 January lands on 29 February", () => {
    dom.render(<DatePicker value="2024-01-31" today="2024-05-20" onChange={() => undefined} />);
    click(q("button.picker-trigger"));
    const day = q<HTMLButtonElement>("[data-date='2024-01-31']")!;
    expect(day.tabIndex).toBe(0);
    act(() => day.dispatchEvent(new KeyboardEvent("keydown", { key: "PageDown", bubbles: true })));
    const next = q<HTMLButtonElement>("[data-date='2024-02-29']")!;
    expect(next.tabIndex).toBe(0);
    expect(document.activeElement).toBe(next);
    expect(q<HTMLSelectElement>("select[aria-label='Oy']")!.value).toBe("2");
  });
});
