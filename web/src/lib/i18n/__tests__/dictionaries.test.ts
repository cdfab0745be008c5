import { describe, expect, it } from "vitest";
import { uz } from "../uz";
import { ru } from "../ru";
import { ruPlural } from "../plural";
import { serverErrorsRu } from "../server-errors";
import { serverErrorText } from "..";

type Leaf = { kind: "text" } | { kind: "list"; length: number } | { kind: "fn"; arity: number };

function leaves(tree: object, prefix = ""): Map<string, Leaf> {
  const out = new Map<string, Leaf>();
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (typeof v === "string") out.set(key, { kind: "text" });
    else if (typeof v === "function") out.set(key, { kind: "fn", arity: v.length });
    else if (Array.isArray(v)) out.set(key, { kind: "list", length: v.length });
    else for (const [kk, vv] of leaves(v as object, key)) out.set(kk, vv);
  }
  return out;
}

describe("dictionaries", () => {
  const uzLeaves = leaves(uz);
  const ruLeaves = leaves(ru);

  it("have the same 1138 leaves in the same 44 sections", () => {
    expect(Object.keys(uz)).toHaveLength(44);
    expect(Object.keys(ru)).toEqual(Object.keys(uz));
    expect(uzLeaves.size).toBe(1138);
    expect([...ruLeaves.keys()].sort()).toEqual([...uzLeaves.keys()].sort());
  });

  it("agree on the kind, list length and number of inserted values of every leaf", () => {
    const diffs: string[] = [];
    for (const [key, a] of uzLeaves) {
      const b = ruLeaves.get(key);
      if (JSON.stringify(a) !== JSON.stringify(b)) diffs.push(`${key}: ${JSON.stringify(a)} vs ${JSON.stringify(b)}`);
    }
    expect(diffs).toEqual([]);
  });

  it("have no empty text", () => {
    const empty: string[] = [];
    const walk = (tree: object, p: string) => {
      for (const [k, v] of Object.entries(tree)) {
        if (typeof v === "string" && v.trim() === "") empty.push(`${p}.${k}`);
        else if (Array.isArray(v) && v.some((s) => !s)) empty.push(`${p}.${k}`);
        else if (v && typeof v === "object" && !Array.isArray(v)) walk(v, `${p}.${k}`);
      }
    };
    walk(uz, "uz");
    walk(ru, "ru");
    expect(empty).toEqual([]);
  });

  it.each([
    ["section counts", Object.fromEntries(Object.entries(uz).map(([k, v]) => [k, leaves(v as object).size]))],
  ])("count keys per section as listed (%s)", (_n, counts) => {
    expect(counts).toEqual({
      lang: 3, common: 55, nav: 15, roles: 8, business: 4, auth: 29, dates: 28, units: 5, methods: 3,
      fulfillment: 4, kinds: 3, compact: 3, dashboard: 55, sales: 59, products: 47, inventory: 46, shifts: 13,
      customers: 33, staff: 33, settings: 48, devices: 23, labels: 7, printers: 27, update: 19, desktop: 46,
      orders: 65, newOrder: 26, pos: 129, receipt: 34, shiftReport: 27, pickup: 21, picker: 14, session: 1, floor: 78,
      kitchen: 15, display: 4, courier: 23, fiscal: 24, kept: 21, errors: 1, salesAway: 4, idem: 16, pageState: 3, keptOwner: 16,
    });
  });
});

describe("texts with values", () => {
  it.each([
    ["uz pageOf", uz.common.pageOf(1, 50, 230), "1–50 / 230"],
    ["ru pageOf", ru.common.pageOf(1, 50, 230), "1–50 из 230"],
    ["uz pageN", uz.common.pageN(3), "3-sahifa"],
    ["ru pageN", ru.common.pageN(3), "Страница 3"],
    ["uz thisComputer", uz.auth.thisComputer("Kassa 1", "Nonvoy"), "Bu kompyuter: Kassa 1 (Nonvoy)."],
    ["uz connectExisting", uz.desktop.connectExisting("Ali", "Nonvoy"), "Nonvoy kompyuterida Ali sifatida kirish"],
    ["ru connectExisting", ru.desktop.connectExisting("Ali", "Nonvoy"), "Вход как Ali на компьютере Nonvoy"],
    ["uz missingSales 25", uz.devices.missingSales("#1, #2", 25),
      "Serverga yetib kelmagan offline savdolar: #1, #2 va yana 5 ta (jami 25). Bu savdolar kompyuterda yuborilmasdan o'chirilgan bo'lishi mumkin."],
    ["uz missingSales 20", uz.devices.missingSales("#1, #2", 20),
      "Serverga yetib kelmagan offline savdolar: #1, #2 (jami 20). Bu savdolar kompyuterda yuborilmasdan o'chirilgan bo'lishi mumkin."],
    ["ru missingSales 25", ru.devices.missingSales("#1", 25),
      "Офлайн-продажи, не дошедшие до сервера: #1 и ещё 5 (всего 25). Возможно, они удалены на компьютере без отправки."],
    ["uz guestsMinutes", uz.floor.guestsMinutes(3, 12), "3 mehmon · 12 daqiqa"],
    ["uz guestsMinutes 0 guests", uz.floor.guestsMinutes(0, 12), "12 daqiqa"],
    ["ru guestsMinutes 21", ru.floor.guestsMinutes(21, 5), "21 гость · 5 мин"],
    ["uz closedNote paid", uz.floor.closedNote(true), "Hisob yopilgan (to'langan)."],
    ["uz closedNote voided", uz.floor.closedNote(false), "Hisob yopilgan (bekor qilingan)."],
    ["uz sendKitchen 2", uz.floor.sendKitchen(2), "Oshxonaga yuborish (2)"],
    ["uz sendKitchen 0", uz.floor.sendKitchen(0), "Oshxonaga yuborish"],
    ["uz addToTab none", uz.floor.addToTab(), "Hisobga qo'shish"],
    ["uz desktop.days", uz.desktop.days(5), "5 kun"],
    ["ru orders.lines 1", ru.orders.lines(1), "1 строка"],
    ["ru orders.lines 3", ru.orders.lines(3), "3 строки"],
    ["ru pickup.lines 11", ru.pickup.lines(11), "11 строк"],
    ["uz pickup.settled", uz.pickup.settled("5 000 so'm", "0 so'm"), "Kuryerdan 5 000 so'm qabul qilindi. Qolgan: 0 so'm"],
    ["ru pickup.remains", ru.pickup.remains("1 so'm"), "Останется: 1 so'm (у курьера)"],
    ["ru picker.purchases 2", ru.picker.purchases(2), "2 покупки"],
    ["ru desktop.days 22", ru.desktop.days(22), "22 дня"],
    ["ru products.count 11", ru.products.count(11), "11 товаров"],
    ["ru paymentsLine", ru.dashboard.paymentsLine(3, "1 500 сум"), "3 оплаты · возвращено 1 500 сум"],
    ["uz update.pending", uz.update.pending(4), "Kutilayotgan savdolar: 4 — yangilashdan oldin yuboriladi"],
    ["uz credsText", uz.auth.credsText("https://a.uz", "a@b.uz", "x"), "Kirish: https://a.uz\nEmail: a@b.uz\nVaqtinchalik parol: x"],
    ["ru credsText", ru.auth.credsText("https://a.uz", "a@b.uz", "x"), "Вход: https://a.uz\nEmail: a@b.uz\nВременный пароль: x"],
  ])("%s", (_name, got, want) => {
    expect(got).toBe(want);
  });
});

describe("ruPlural", () => {
  it.each([
    [1, "день"], [21, "день"], [101, "день"],
    [2, "дня"], [3, "дня"], [4, "дня"], [22, "дня"],
    [0, "дней"], [5, "дней"], [11, "дней"], [12, "дней"], [14, "дней"], [111, "дней"], [1000, "дней"],
    [-1, "день"], [-22, "дня"], [-11, "дней"], [NaN, "дней"],
  ])("%s gives %s", (n, want) => {
    expect(ruPlural(n, "день", "дня", "дней")).toBe(want);
  });

  it("gives many for a value that is not a number", () => {
    expect(ruPlural("3" as unknown as number, "a", "b", "c")).toBe("c");
  });
});

describe("server error texts", () => {
  it("has a Russian text for each of the 125 codes", () => {
    expect(Object.keys(serverErrorsRu)).toHaveLength(125);
    for (const [code, text] of Object.entries(serverErrorsRu)) {
      expect(code).toMatch(/^[a-z_]+$/);
      expect(text).not.toBe("");
    }
  });

  it.each([
    ["ru", "not_found", "Topilmadi", "Не найдено"],
    ["ru", "shift_not_open", "Smena yopiq", "Смена закрыта. Откройте новую смену"],
    ["ru", "some_new_code", "Serverning o'z xabari", "Serverning o'z xabari"],
    ["uz", "not_found", "Topilmadi", "Topilmadi"],
    ["uz", "some_new_code", "Xabar", "Xabar"],
  ] as const)("%s %s", (lang, code, message, want) => {
    expect(serverErrorText(lang, code, message)).toBe(want);
  });

  it("does not treat inherited object keys as codes", () => {
    expect(serverErrorText("ru", "constructor", "msg")).toBe("msg");
  });
});
