// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useHost } from "../../components/__tests__/dom";
import { useMadeAfterPaint } from "../use-made-after-paint";

type List = readonly number[];
const FRAME_MS = 16;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  // A frame every 16 ms, on the same fake clock as the timers.
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => setTimeout(() => cb(0), FRAME_MS));
  vi.stubGlobal("cancelAnimationFrame", (id: ReturnType<typeof setTimeout>) => clearTimeout(id));
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("a value made after the paint", () => {
  const host = useHost();
  const make = vi.fn((list: List, before: { list: List; value: string } | null) => `${before?.value ?? ""}+${list.length}`);
  const stopped = vi.fn();
  const alongside = vi.fn((_list: List) => stopped);
  let get: () => string = () => "";

  function Probe({ list, wait = false }: { list: List; wait?: boolean }) {
    get = useMadeAfterPaint(list, make, { wait, alongside });
    return null;
  }
  const frames = (n: number) => act(() => void vi.advanceTimersByTime(n * FRAME_MS + 1));

  beforeEach(() => {
    make.mockClear();
    alongside.mockClear();
    stopped.mockClear();
  });

  it.each([
    ["nothing before the frame", false, 0, 0, 0],
    ["made once after the frame, with the work alongside", false, 1, 1, 1],
    ["not made again by later frames", false, 5, 1, 1],
    ["a list still growing waits for its first use", true, 5, 0, 0],
  ])("%s", (_n, wait, frameCount, makes, alongsides) => {
    host.render(<Probe list={[1, 2]} wait={wait} />);
    if (frameCount === 0) act(() => void vi.advanceTimersByTime(FRAME_MS - 1));
    else frames(frameCount);
    expect(make).toHaveBeenCalledTimes(makes);
    expect(alongside).toHaveBeenCalledTimes(alongsides);
  });

  it("a use before the frame makes it then, and the frame does not make it again", () => {
    host.render(<Probe list={[1, 2]} />);
    expect(get()).toBe("+2");
    frames(2);
    expect(make).toHaveBeenCalledTimes(1);
    expect(get()).toBe("+2");
  });

  it("a new list is made from what the one before gave, and stops the old list's work", () => {
    const first = [1, 2];
    host.render(<Probe list={first} />);
    frames(1);
    const second = [1, 2, 3];
    host.render(<Probe list={second} />);
    expect(stopped).toHaveBeenCalledTimes(1);
    frames(1);
    expect(make).toHaveBeenLastCalledWith(second, { list: first, value: "+2" });
    expect(get()).toBe("+2+3");
    expect(alongside).toHaveBeenLastCalledWith(second);
  });

  it("a list replaced before its frame is never made", () => {
    host.render(<Probe list={[1]} />);
    const second = [1, 2, 3];
    host.render(<Probe list={second} />);
    frames(2);
    expect(make.mock.calls.map((c) => c[0])).toEqual([second]);
  });
});
