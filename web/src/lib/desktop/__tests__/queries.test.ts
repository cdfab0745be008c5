import { afterEach, describe, expect, it, vi } from "vitest";
import { QueryObserver } from "@tanstack/react-query";
import { createQueryClient } from "../../api/query-client";
import { resetPairedCache } from "../bridge";
import { desktopStatusQuery } from "../queries";
import { installFakeShell } from "./fake-shell";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  resetPairedCache();
});

const unpaired = { device: null, last_base_url: null };
const busy = () => Promise.reject({ code: "storage_error", message: "Ma'lumotlar bazasi band" });

describe("the core's status follows the page's retry rules", () => {
  it.each([
    ["one failed call, then the answer", [busy, () => unpaired], 2, "success"],
    ["a core that keeps failing is asked three times in all", [busy, busy, busy, () => unpaired], 3, "error"],
    ["a first answer needs no retry", [() => unpaired], 1, "success"],
  ] as const)("%s", async (_n, answers, calls, outcome) => {
    vi.useFakeTimers();
    let n = 0;
    const shell = installFakeShell({ desktop_status: () => answers[Math.min(n++, answers.length - 1)]() });
    const observer = new QueryObserver(createQueryClient(), desktopStatusQuery);
    const stop = observer.subscribe(() => undefined);
    await vi.advanceTimersByTimeAsync(10_000);
    stop();
    expect(shell.calls.filter((c) => c.cmd === "desktop_status")).toHaveLength(calls);
    expect(observer.getCurrentResult().status).toBe(outcome);
  });
});
