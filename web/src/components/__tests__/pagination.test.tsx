// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { useHost } from "./dom";
import { Pagination } from "../Pagination";

const dom = useHost();

const button = (label: string) => dom.host.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`);
const status = () => dom.host.querySelector("[aria-live]")?.textContent?.replace(/\u00a0/g, " ");

describe("Pagination", () => {
  it("shows nothing for an empty list", () => {
    dom.render(<Pagination page={0} pageSize={25} total={0} onPage={() => undefined} />);
    expect(dom.host.innerHTML).toBe("");
  });

  it("shows the items of a single page and no buttons", () => {
    dom.render(<Pagination page={0} pageSize={25} total={10} onPage={() => undefined} />);
    expect(status()).toBe("1–10 / 10");
    expect(dom.host.querySelector("nav")).toBeNull();
  });

  it("shows the last page for a page past the end and moves by the buttons", () => {
    const asked: number[] = [];
    dom.render(<Pagination page={7} pageSize={25} total={101} onPage={(p) => asked.push(p)} />);
    expect(status()).toBe("101–101 / 101");
    expect(dom.host.querySelector("nav")!.getAttribute("aria-label")).toBe("Sahifalar");
    expect(button("5-sahifa")!.getAttribute("aria-current")).toBe("page");
    expect([button("Keyingi sahifa")!.disabled, button("Oxirgi sahifa")!.disabled]).toEqual([true, true]);
    expect(button("Oldingi sahifa")!.disabled).toBe(false);
    const row = [...dom.host.querySelectorAll("nav button.pagination-page, nav .pagination-gap")].map((e) => e.textContent);
    expect(row).toEqual(["1", "…", "4", "5"]);
    act(() => button("Oldingi sahifa")!.click());
    act(() => button("1-sahifa")!.click());
    act(() => button("Birinchi sahifa")!.click());
    expect(asked).toEqual([3, 0, 0]);
  });

  it("groups the digits of long lists", () => {
    dom.render(<Pagination page={40} pageSize={25} total={12345} onPage={() => undefined} onPageSize={() => undefined} />);
    expect(status()).toBe("1 001–1 025 / 12 345");
    expect(dom.host.querySelector("[aria-label='Sahifada']")).not.toBeNull();
  });
});
