/* The page's sources read as text: where they read the dictionaries, and what literal text their markup shows. */
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

export const SRC = fileURLToPath(new URL("../../..", import.meta.url));

export interface Source {
  /** Relative to web/src, with forward slashes. */
  file: string;
  text: string;
}

/** Every script of the page except tests and the i18n module itself (the dictionaries and their loader). */
export function pageSources(): Source[] {
  const out: Source[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        if (entry.name !== "__tests__") walk(path);
      } else if (/\.tsx?$/.test(entry.name) && !entry.name.endsWith(".d.ts")) {
        const file = relative(SRC, path).split("\\").join("/");
        if (!file.startsWith("lib/i18n/")) out.push({ file, text: readFileSync(path, "utf8") });
      }
    }
  };
  walk(SRC);
  return out.sort((a, b) => a.file.localeCompare(b.file));
}

export function lineOf(text: string, index: number): number {
  return text.slice(0, index).split("\n").length;
}

type Tree = { [key: string]: unknown };
const isTable = (v: unknown): v is Tree => typeof v === "object" && v !== null && !Array.isArray(v);

/** Every leaf of a dictionary as its dotted path. */
export function leafPaths(tree: Tree, prefix = ""): string[] {
  return Object.entries(tree).flatMap(([k, v]) => {
    const path = prefix ? `${prefix}.${k}` : k;
    return isTable(v) ? leafPaths(v, path) : [path];
  });
}

/** A read of a whole table (a section or subsection) whose key the code picks at run time. */
export interface TableRead {
  file: string;
  line: number;
  /** The table's dotted path, e.g. "orders.status". */
  table: string;
  /** The source line, trimmed. */
  code: string;
}

export interface TextReads {
  /** Dotted paths of the leaves read by name. */
  leaves: Set<string>;
  tables: TableRead[];
}

const ID = "[A-Za-z_$][\\w$]*";

/**
 * Texts are read through `t` (from `useT()` or a `t: Dict` parameter), `currentTexts()`, a local
 * name bound to one of their tables (`const j = t.pos.journal;`) or a parameter typed as a section
 * (`t: Dict["orders"]`). A chain that ends on a table is a table read unless it only binds such a
 * local name, or hands a whole section to a function whose parameter is typed as that section
 * (the callee's reads are scanned in its own file).
 */
export function textReads(dict: Tree, sources: Source[]): TextReads {
  const leaves = new Set<string>();
  const tables: TableRead[] = [];
  const typedSections = new Set<string>();
  const perFile = sources.map((s) => ({ ...s, roots: rootsOf(dict, s.text, typedSections) }));

  for (const { file, text, roots } of perFile) {
    const names = [...roots.keys()].map((r) => r.replace(/[()$]/g, "\\$&")).join("|");
    const chain = new RegExp(`(?<![\\w$.])(${names})((?:\\??\\.${ID})+)`, "g");
    for (const m of text.matchAll(chain)) {
      let node: unknown = dict;
      const path: string[] = [];
      for (const seg of roots.get(m[1])!) {
        node = (node as Tree)[seg];
        path.push(seg);
      }
      let consumed = m[1].length;
      for (const part of m[2].match(new RegExp(`\\??\\.${ID}`, "g"))!) {
        const seg = part.replace(/^\??\./, "");
        if (!isTable(node) || !(seg in node)) break;
        node = node[seg];
        path.push(seg);
        consumed += part.length;
      }
      if (path.length === 0) continue;
      if (!isTable(node)) {
        leaves.add(path.join("."));
        continue;
      }
      if (path.length === roots.get(m[1])!.length && consumed === m[1].length) continue;
      const end = m.index! + consumed;
      const before = text.slice(Math.max(0, m.index! - 80), m.index!);
      const after = text.slice(end).trimStart();
      if (/(?:const|let)\s+[\w$]+\s*=\s*$/.test(before) && after.startsWith(";")) continue;
      if (path.length === 1 && typedSections.has(path[0]) && /^[,)]/.test(after)) continue;
      const line = lineOf(text, m.index!);
      tables.push({ file, line, table: path.join("."), code: text.split("\n")[line - 1].trim() });
    }
  }
  return { leaves, tables };
}

/** The names in one file that stand for the dictionary or one of its tables, with the path they stand for. */
function rootsOf(dict: Tree, text: string, typedSections: Set<string>): Map<string, string[]> {
  const roots = new Map<string, string[]>([
    ["t", []],
    ["currentTexts()", []],
  ]);
  const isTablePath = (path: string[]) => {
    let node: unknown = dict;
    for (const seg of path) node = isTable(node) ? node[seg] : undefined;
    return isTable(node);
  };
  const sectionTypes = new Map<string, string>();
  for (const m of text.matchAll(new RegExp(`type\\s+(${ID})\\s*=\\s*Dict\\["(${ID})"\\]`, "g"))) sectionTypes.set(m[1], m[2]);
  for (const m of text.matchAll(new RegExp(`(${ID})\\s*:\\s*(?:Dict\\["(${ID})"\\]|(${ID}))`, "g"))) {
    const section = m[2] ?? sectionTypes.get(m[3] ?? "");
    if (section && isTablePath([section])) {
      roots.set(m[1], [section]);
      typedSections.add(section);
    }
  }
  // A name bound to a table, uncast: `const j = t.pos.journal;` (possibly through another such name).
  for (const m of text.matchAll(new RegExp(`(?:const|let)\\s+(${ID})\\s*=\\s*(${ID}|currentTexts\\(\\))((?:\\.${ID})+)\\s*;`, "g"))) {
    const base = roots.get(m[2]);
    const path = base && [...base, ...m[3].slice(1).split(".")];
    if (path && isTablePath(path)) roots.set(m[1], path);
  }
  return roots;
}

/** The attributes whose text a person reads or hears. */
export const SHOWN_ATTRIBUTES = ["aria-label", "title", "placeholder", "alt"];

export interface ShownText {
  file: string;
  line: number;
  /** "text", or the attribute's name. */
  where: string;
  text: string;
}

/**
 * The literal text a component's markup shows: JSX text, string literals given as children, and
 * the shown attributes' literals. A literal counts where its value reaches the screen: both
 * branches of a condition, both sides of `+`, `||` and `??`, the right side of `&&`, and the fixed
 * parts of a template; a literal compared with `===` or passed to a function does not.
 */
export function shownTexts(source: Source): ShownText[] {
  const sf = ts.createSourceFile(source.file, source.text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TSX);
  const out: ShownText[] = [];
  const add = (node: ts.Node, where: string, text: string) => {
    if (text.trim() !== "") out.push({ file: source.file, line: lineOf(source.text, node.getStart(sf)), where, text: text.trim() });
  };
  const literals = (e: ts.Expression | undefined, where: string) => {
    if (!e) return;
    if (ts.isStringLiteral(e) || ts.isNoSubstitutionTemplateLiteral(e)) add(e, where, e.text);
    else if (ts.isTemplateExpression(e)) {
      add(e.head, where, e.head.text);
      for (const span of e.templateSpans) add(span.literal, where, span.literal.text);
    } else if (ts.isParenthesizedExpression(e)) literals(e.expression, where);
    else if (ts.isConditionalExpression(e)) {
      literals(e.whenTrue, where);
      literals(e.whenFalse, where);
    } else if (ts.isBinaryExpression(e)) {
      const op = e.operatorToken.kind;
      if (op === ts.SyntaxKind.PlusToken || op === ts.SyntaxKind.BarBarToken || op === ts.SyntaxKind.QuestionQuestionToken) {
        literals(e.left, where);
        literals(e.right, where);
      } else if (op === ts.SyntaxKind.AmpersandAmpersandToken) literals(e.right, where);
    }
  };
  const visit = (node: ts.Node) => {
    if (ts.isJsxText(node)) add(node, "text", node.text);
    else if (ts.isJsxExpression(node) && (ts.isJsxElement(node.parent) || ts.isJsxFragment(node.parent))) literals(node.expression, "text");
    else if (ts.isJsxAttribute(node) && SHOWN_ATTRIBUTES.includes(node.name.getText(sf)) && node.initializer) {
      const where = node.name.getText(sf);
      if (ts.isStringLiteral(node.initializer)) add(node.initializer, where, node.initializer.text);
      else if (ts.isJsxExpression(node.initializer)) literals(node.initializer.expression, where);
    }
    ts.forEachChild(node, visit);
  };
  visit(sf);
  return out;
}
