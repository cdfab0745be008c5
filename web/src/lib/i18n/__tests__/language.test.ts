import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

class MemoryStorage {
  data = new Map<string, string>();
  failing = false;
  getItem(k: string) {
    if (this.failing) throw new Error("denied");
    return this.data.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    if (this.failing) throw new Error("denied");
    this.data.set(k, v);
  }
}

let storage: MemoryStorage;
beforeEach(() => {
  vi.resetModules();
  storage = new MemoryStorage();
  vi.stubGlobal("localStorage", storage);
  vi.stubGlobal("document", { documentElement: { lang: "" } });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.doUnmock("../ru");
});

describe("language at start", () => {
  it.each([
    ["nothing stored", null, "uz"],
    ["uz stored", "uz", "uz"],
    ["ru stored", "ru", "ru"],
    ["empty value", "", "uz"],
    ["unknown code", "en", "uz"],
    ["upper case", "RU", "uz"],
  ])("%s starts in %s", async (_n, stored, want) => {
    if (stored !== null) storage.data.set("pelvarok.lang", stored);
    const i18n = await import("..");
    await i18n.languageReady();
    expect(i18n.currentLanguage()).toBe(want);
    expect(document.documentElement.lang).toBe(want);
    expect(i18n.currentTexts().lang.short).toBe(want.toUpperCase());
  });

  it("a storage that refuses reads starts in Uzbek", async () => {
    storage.failing = true;
    const i18n = await import("..");
    await i18n.languageReady();
    expect(i18n.currentLanguage()).toBe("uz");
  });

  it("a Russian module that fails to load leaves the page in Uzbek", async () => {
    vi.doMock("../ru", () => {
      throw new Error("chunk failed");
    });
    storage.data.set("pelvarok.lang", "ru");
    const i18n = await import("..");
    await i18n.languageReady();
    expect(i18n.currentLanguage()).toBe("uz");
    expect(document.documentElement.lang).toBe("uz");
    expect(i18n.currentTexts().common.loading).toBe("Yuklanmoqda…");
  });
});

describe("setLanguage", () => {
  it("stores the choice, sets the document language and notifies listeners", async () => {
    const i18n = await import("..");
    await i18n.languageReady();
    const seen: string[] = [];
    i18n.subscribeLanguage(() => seen.push(i18n.currentLanguage()));
    await i18n.setLanguage("ru");
    expect(storage.data.get("pelvarok.lang")).toBe("ru");
    expect(document.documentElement.lang).toBe("ru");
    expect(i18n.currentTexts().common.loading).toBe("Загрузка…");
    await i18n.setLanguage("uz");
    expect(storage.data.get("pelvarok.lang")).toBe("uz");
    expect(seen).toEqual(["ru", "uz"]);
  });

  it("a storage failure does not stop the switch", async () => {
    const i18n = await import("..");
    storage.failing = true;
    await i18n.setLanguage("ru");
    expect(i18n.currentLanguage()).toBe("ru");
  });

  it("a failed load leaves everything unchanged", async () => {
    vi.doMock("../ru", () => {
      throw new Error("chunk failed");
    });
    const i18n = await import("..");
    let calls = 0;
    i18n.subscribeLanguage(() => calls++);
    await i18n.setLanguage("ru");
    expect(i18n.currentLanguage()).toBe("uz");
    expect(storage.data.has("pelvarok.lang")).toBe(false);
    expect(calls).toBe(0);
  });

  it("textProxy reads the current language on every access", async () => {
    const i18n = await import("..");
    const units = i18n.textProxy("units");
    expect(units.pcs).toBe("dona");
    await i18n.setLanguage("ru");
    expect(units.pcs).toBe("шт");
    expect(Object.keys(units)).toEqual(["pcs", "kg", "l", "m", "portion"]);
  });
});
