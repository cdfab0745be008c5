import { describe, expect, it } from "vitest";
import { pageSources, shownTexts } from "./source-scan";

/** Words the markup may show as they are in both languages: names and codes, not words of either language. */
const NAMES = new Set([
  "Pelvarok", "Zaviv", // the product's names
  "XXXX", // the pairing code's pattern
  "UZS", "QR", "ESC", "POS", "F2", "F4",
]);

const screens = pageSources().filter((s) => s.file.endsWith(".tsx"));

describe("texts shown by the markup", () => {
  it("come from the dictionaries, apart from names and codes", () => {
    const found = screens.flatMap(shownTexts).flatMap((s) =>
      (s.text.match(/\p{L}[\p{L}\p{N}]*/gu) ?? [])
        .filter((word) => !NAMES.has(word))
        .map((word) => `${s.file}:${s.line} ${s.where}: "${word}" in ${JSON.stringify(s.text)}`),
    );
    expect(found).toEqual([]);
  });

  it.each([
    ["text child", `<p>Close</p>`, ["text: Close"]],
    ["literal child", `<p>{open ? "Yopish" : t.common.open}</p>`, ["text: Yopish"]],
    ["attribute", `<button aria-label="Close" title={"Info " + n} placeholder={\`Search \${q}\`} />`,
      ["aria-label: Close", "title: Info", "placeholder: Search"]],
    ["right side of &&", `<p>{busy && "Wait"}</p>`, ["text: Wait"]],
    ["not a compared or passed value", `<p className="row" data-x="y">{kind === "cash" ? t.a : f("b")}</p>`, []],
  ])("finds the shown literals: %s", (_name, code, want) => {
    const got = shownTexts({ file: "x.tsx", text: `const x = ${code};` }).map((s) => `${s.where}: ${s.text}`);
    expect(got).toEqual(want);
  });
});
