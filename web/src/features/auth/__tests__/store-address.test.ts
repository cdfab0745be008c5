import { describe, expect, it } from "vitest";
import { normalizeStoreAddress } from "../store-address";

describe("normalizeStoreAddress", () => {
  it.each([
    ["  dokon.pelvarok.uz//  ", "https://dokon.pelvarok.uz"],
    ["https://dokon.pelvarok.uz/", "https://dokon.pelvarok.uz"],
    ["http://127.0.0.1:8080", "http://127.0.0.1:8080"],
    ["HTTPS://Dokon.Pelvarok.uz", "HTTPS://Dokon.Pelvarok.uz"],
    ["Http://x.uz///", "Http://x.uz"],
    ["ftp://x.uz", "https://ftp://x.uz"],
    ["", "https://"],
  ])("%j becomes %j", (text, want) => expect(normalizeStoreAddress(text)).toBe(want));
});
