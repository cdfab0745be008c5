import { describe, expect, it } from "vitest";
import { QueryClient } from "@tanstack/react-query";
import { uz } from "@/lib/i18n/uz";
import { ru } from "@/lib/i18n/ru";
import { refreshOrderViews } from "../api";
import { historyText, orderButtons, statusName, statusVariant, type OrderButton, type QueueOrder } from "../order-rules";

const ALL = ["orders.manage", "delivery.dispatch"];

function order(over: Partial<QueueOrder> & { jobStatus?: string } = {}): QueueOrder {
  const { jobStatus, ...rest } = over;
  return {
    id: "o-1", number: 7, status: "placed", fulfillment_type: "delivery", fulfillment_status: "reserved",
    job: jobStatus ? { id: "j-1", status: jobStatus, courier_name: null } : null,
    ...rest,
  };
}

function names(buttons: OrderButton[]): string[] {
  return buttons.map((b) =>
    b.kind === "order" ? b.action : b.kind === "courier" ? (b.reassign ? "reassign" : "assign") : b.kind,
  );
}

describe("the order's action buttons", () => {
  it.each([
    // [case, order, permissions, buttons left to right]
    ["a new pickup order", order({ fulfillment_type: "pickup" }), ALL, ["confirm", "cancel"]],
    ["a confirmed order not yet being prepared", order({ status: "confirmed", fulfillment_type: "pickup" }), ALL,
      ["start_preparing", "mark_ready", "cancel"]],
    ["a confirmed order already being prepared shows Tayyor only",
      order({ status: "confirmed", fulfillment_status: "preparing", fulfillment_type: "pickup" }), ALL, ["mark_ready", "cancel"]],
    ["a ready pickup order is only cancelled from here", order({ status: "ready", fulfillment_type: "pickup" }), ALL, ["cancel"]],
    ["a confirmed delivery waiting for a courier", order({ status: "confirmed", jobStatus: "pending" }), ALL,
      ["start_preparing", "mark_ready", "assign", "cancel"]],
    ["a ready delivery with an assigned courier", order({ status: "ready", jobStatus: "assigned" }), ALL, ["reassign", "cancel"]],
    ["a ready delivery the courier accepted", order({ status: "ready", jobStatus: "accepted" }), ALL, ["reassign", "cancel"]],
    ["a delivery the courier picked up cannot be cancelled", order({ status: "ready", jobStatus: "picked_up" }), ALL, []],
    ["a failed job: dispatch again, no assign", order({ status: "ready", jobStatus: "failed" }), ALL, ["redispatch", "cancel"]],
    ["a failed job of a completed order still offers dispatch again", order({ status: "completed", jobStatus: "failed" }), ALL,
      ["redispatch"]],
    ["a placed delivery with a pending job: no courier before confirmation", order({ status: "placed", jobStatus: "pending" }), ALL,
      ["confirm", "cancel"]],
    ["a pickup order with a job offers no courier", order({ status: "ready", fulfillment_type: "pickup", jobStatus: "pending" }),
      ALL, ["cancel"]],
    ["finished orders offer nothing", order({ status: "cancelled" }), ALL, []],
    ["without orders.manage only the courier buttons", order({ status: "confirmed", jobStatus: "pending" }),
      ["delivery.dispatch"], ["assign"]],
    ["without delivery.dispatch no courier buttons", order({ status: "ready", jobStatus: "failed" }), ["orders.manage"], ["cancel"]],
    ["without either permission nothing", order({ status: "confirmed", jobStatus: "pending" }), [], []],
  ])("%s", (_case, o, perms, want) => {
    expect(names(orderButtons(o, (p) => perms.includes(p)))).toEqual(want);
  });
});

describe("status names, badges and history texts", () => {
  it.each([
    ["placed", "Yangi", "default"],
    ["completed", "Yakunlangan", "secondary"],
    ["cancelled", "Bekor qilingan", "destructive"],
    ["expired", "Muddati o'tgan", "destructive"],
    ["on_hold", "on_hold", "default"],
    ["constructor", "constructor", "default"],
  ])("%s reads %j in the %s style", (status, name, variant) => {
    expect(statusName(uz.orders, status)).toBe(name);
    expect(statusVariant(status)).toBe(variant);
  });

  it.each([
    [uz, { field: "status", to_value: "confirmed" }, "Holat: Tasdiqlangan"],
    [ru, { field: "status", to_value: "ready" }, "Статус: Готов"],
    [uz, { field: "payment_status", to_value: "partially_refunded" }, "Qisman qaytarildi"],
    [uz, { field: "fulfillment_status", to_value: "out_for_delivery" }, "Kuryer olib chiqdi"],
    [uz, { field: "fulfillment_status", to_value: "teleported" }, "teleported"],
  ])("%#: history %j", (dict, event, want) => {
    expect(historyText(dict.orders, event)).toBe(want);
  });
});

describe("the refresh of order views", () => {
  it("marks the lists of orders and jobs and the order concerned stale, nothing else", async () => {
    const qc = new QueryClient();
    const keys = [
      ["queue", "b-1", "active"], ["jobs", "active"], ["orders", { page: 1 }], ["pickup-ready", "b-1", "ready"],
      ["order", "o-1"], ["order", "o-2"], ["pos-catalog", "b-1"], ["couriers", "b-1"], ["shift", "s-1"],
    ];
    for (const k of keys) qc.setQueryData(k, 1);
    await refreshOrderViews(qc, "o-1");
    const stale = keys.filter((k) => qc.getQueryState(k)?.isInvalidated).map((k) => k[0] + (k[0] === "order" ? ":" + k[1] : ""));
    expect(stale).toEqual(["queue", "jobs", "orders", "pickup-ready", "order:o-1"]);
  });
});
