import { describe, expect, it } from "vitest";
import { holdScans, scanHeldByDialog, scanNoteStands, type ScanNoteEvent } from "../scan-hold";

const refused: ScanNoteEvent = { kind: "refused" };
const byPerson: ScanNoteEvent = { kind: "changed", byPerson: true };
const byPage: ScanNoteEvent = { kind: "changed", byPerson: false };

describe("the note on a refused scan", () => {
  it.each<[string, ScanNoteEvent[], boolean]>([
    ["a scan refused", [refused], true],
    ["the code taken back out of the field after the refusal", [refused, byPage], true],
    ["an amount typed by hand after it", [refused, byPerson], false],
    ["the field cleared by hand, then the page's own change", [refused, byPerson, byPage], false],
    ["a person's change before any scan", [byPerson], false],
    ["a scan refused again after a person's amount", [refused, byPerson, refused], true],
    ["the next scan's own keys, then its refusal", [refused, byPerson, byPage, refused], true],
  ])("%s", (_, events, stands) => {
    expect(events.reduce(scanNoteStands, false)).toBe(stands);
  });
});

describe("which place hears a scan", () => {
  it("the latest shown, then the one under it once it goes; none once all are gone", () => {
    const heard: string[] = [];
    const gone = [holdScans(() => heard.push("count")), holdScans(() => heard.push("report"))];
    expect(scanHeldByDialog()).toBe(true);
    gone[1]();
    expect(scanHeldByDialog()).toBe(true);
    gone[0]();
    expect(scanHeldByDialog()).toBe(false);
    expect(heard).toEqual(["report", "count"]);
  });
});
