import { afterEach, describe, expect, it, vi } from "vitest";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

/** A fresh page in the given language, with its error paths. */
async function page(language: "uz" | "ru") {
  vi.resetModules();
  const i18n = await import("../i18n");
  await i18n.setLanguage(language);
  const client = await import("../api/client");
  const desktopErrors = await import("../desktop/errors");
  const { errorText } = await import("../errors");
  return { client, toDesktopError: desktopErrors.toDesktopError, errorText };
}

async function refusal(language: "uz" | "ru", side: "core" | "server", value: unknown): Promise<unknown> {
  const p = await page(language);
  if (side === "core") return p.toDesktopError(value);
  vi.stubGlobal("fetch", async () =>
    new Response(JSON.stringify({ error: value }), { status: 401, headers: { "content-type": "application/json" } }),
  );
  return p.client.unwrapApi(p.client.apiClient.POST("/api/v1/auth/login", { body: {} })).catch((e: unknown) => e);
}

describe("a refusal reads the same whichever side sent it", () => {
  const wrong = { code: "invalid_credentials", message: "Email yoki parol noto'g'ri" };
  it.each([
    ["ru", "core", wrong, "Неверный email или пароль"],
    ["ru", "server", wrong, "Неверный email или пароль"],
    ["ru", "core", { code: "pairing_code_invalid", message: "Kod noto'g'ri" }, "Код неверный или устарел. Получите новый код в панели управления"],
    ["ru", "core", { code: "login_cancelled", message: "Kirish bekor qilindi" }, "Kirish bekor qilindi"],
    ["ru", "server", { code: "brand_new_code", message: "Serverning o'z xabari" }, "Serverning o'z xabari"],
    ["ru", "core", "Command x not found", "Zaviv ilovasida kutilmagan xato: Command x not found"],
    ["uz", "core", wrong, "Email yoki parol noto'g'ri"],
    ["uz", "server", wrong, "Email yoki parol noto'g'ri"],
  ] as const)("%s, from the %s: %j", async (language, side, value, want) => {
    const error = await refusal(language, side, value);
    const { errorText } = await import("../errors");
    expect(errorText(error, "fallback")).toBe(want);
  });

  it("any other failure shows the screen's own text", async () => {
    const { errorText } = await page("ru");
    expect(errorText(new TypeError("x is undefined"), "Ошибка входа")).toBe("Ошибка входа");
  });
});
