// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Pagination } from "../Pagination";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const button = (label: string) => host.querySelector<HTMLButtonElement>(`button[aria-label="${label}"]`);
const status = () => host.querySelector("[aria-live]")?.textContent?.replace(/\u00a0/g, " ");

describe("Pagination", () => {
  it("shows nothing for an empty list", () => {
    act(() => root.render(<Pagination page={0} pageSize={25} total={0} onPage={() => undefined} />));
    expect(host.innerHTML).toBe("");
  });

  it("shows the items of a single page and no buttons", () => {
    act(() => root.render(<Pagination page={0} pageSize={25} total={10} onPage={() => undefined} />));
    expect(status()).toBe("1–10 / 10");
    expect(host.querySelector("nav")).toBeNull();
  });

  it("shows the last page for a page past the end and moves by the buttons", () => {
    const asked: number[] = [];
    act(() => root.render(<Pagination page={7} pageSize={25} total={101} onPage={(p) => asked.push(p)} />));
    expect(status()).toBe("101–101 / 101");
    expect(host.querySelector("nav")!.getAttribute("aria-label")).toBe("Sahifalar");
    expect(button("5-sahifa")!.getAttribute("aria-current")).toBe("page");
    expect([button("Keyingi sahifa")!.disabled, button("Oxirgi sahifa")!.disabled]).toEqual([true, true]);
    expect(button("Oldingi sahifa")!.disabled).toBe(false);
    const row = [...host.querySelectorAll("nav button.pagination-page, nav .pagination-gap")].map((e) => e.textContent);
    expect(row).toEqual(["1", "…", "4", "5"]);
    act(() => button("Oldingi sahifa")!.click());
    act(() => button("1-sahifa")!.click());
    act(() => button("Birinchi sahifa")!.click());
    expect(asked).toEqual([3, 0, 0]);
  });

  it("groups the digits of long lists", () => {
    act(() => root.render(<Pagination page={40} pageSize={25} total={12345} onPage={() => undefined} onPageSize={() => undefined} />));
    expect(status()).toBe("1 001–1 025 / 12 345");
    expect(host.querySelector("[aria-label='Sahifada']")).not.toBeNull();
  });
});
