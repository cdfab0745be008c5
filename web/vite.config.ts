import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { availableParallelism } from "node:os";
import { fileURLToPath, URL } from "node:url";

type ModuleInfo = { code: string | null; importers: readonly string[]; dynamicImporters: readonly string[]; importedIds: readonly string[] } | null;
const page = /[\\/]src[\\/](lib|components|utils)[\\/]/;
const packageOtherThanReact = /[\\/]node_modules[\\/](?!react[\\/])/;

// A small helper: a module of lib, components or utils that two or more modules import,
// whose own code is short, and which, followed through its static imports, brings no
// package but React with it (a file takes a module's static imports along).
function isSmallHelper(id: string, info: (id: string) => ModuleInfo): boolean {
  const m = info(id);
  if (!m || !page.test(id) || (m.code?.length ?? Infinity) > 4000) return false;
  if (new Set([...m.importers, ...m.dynamicImporters]).size < 2) return false;
  const seen = new Set<string>();
  const bringsPackage = (from: string): boolean => {
    if (seen.has(from)) return false;
    seen.add(from);
    if (packageOtherThanReact.test(from)) return true;
    return (info(from)?.importedIds ?? []).some(bringsPackage);
  };
  return !bringsPackage(id);
}

// Radix's dialogs, menus and selects and the placement code under them, with what they bring.
const widget = /[\\/]node_modules[\\/]@(radix-ui|floating-ui)[\\/]/;
// The switch and the radio group (the language choice, the settings' switches) are drawn at once
// by the screens that have them: a file of their own, with the parts they share with the menus,
// so that drawing them never brings the menus and selects along.
const drawnAtOnce = /[\\/]node_modules[\\/]@radix-ui[\\/](react-switch|react-radio-group|react-roving-focus)[\\/]/;

// The shell serves these files from its own origin under a policy that allows
// only its own scripts, so everything is bundled: no CDN, no inline script.
export default defineConfig(({ command }) => ({
  plugins: [react()],
  resolve: {
    alias: {
      "@": fileURLToPath(new URL("./src", import.meta.url)),
      // react-router's package points every import at its development build (warnings and all);
      // the page that ships takes the production build the package carries beside it.
      ...(command === "build" ? { "react-router": fileURLToPath(new URL("./node_modules/react-router/dist/production/index.mjs", import.meta.url)) } : {}),
    },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    cssCodeSplit: false,
    // No preload lists: each lazy import would name every file it needs, hash and all, and
    // those lists cost more of the page's size than the screens they load. The till reads
    // its files from its own program, where the few round trips they save cost nothing.
    modulePreload: false,
    assetsInlineLimit: 0,
    // terser's three passes over the built files shrink them more than the default
    // minifier does (about 0.6 KB brotli of the page). Only the passes and the knowledge that
    // each file is a module: no option that assumes more of the code than the language says.
    minify: "terser",
    terserOptions: { ecma: 2020, module: true, toplevel: true, compress: { passes: 3 }, format: { comments: false } },
    rollupOptions: {
      output: {
        codeSplitting: {
          // Higher priority is taken first, and a group's modules leave the groups below it:
          // so React stays in its own file even where the packages below import it.
          groups: [
            // Anchored to the package folder: "@floating-ui/react-dom" is menu code, not React.
            { name: "react", test: /[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]/, priority: 40 },
            { name: "query", test: /[\\/]node_modules[\\/]@tanstack[\\/]/, priority: 30 },
            // One file for the icons: a file apiece costs more in headers and imports than the icons weigh.
            { name: "icons", test: /[\\/]node_modules[\\/]lucide-react[\\/]/, priority: 30 },
            // The packages every screen loads at once, in one file.
            { name: "libs", test: /[\\/]node_modules[\\/]/, tags: ["$initial"], priority: 20 },
            // Above the widgets: the parts both use (collection, presence, ...) go with the controls.
            { name: "controls", test: drawnAtOnce, priority: 15 },
            // The widget packages the screens load later share most of their parts (layers, focus,
            // portals, scroll lock): one file for them costs less than a file for each part.
            { name: "widgets", test: widget, priority: 10 },
            // The small helpers the page's entry imports share one file: a file apiece costs more in
            // its name, imports and compression than its code weighs, and every route loads them
            // first anyway. Chosen by rule, not by name: a new helper joins them. Only those
            // ($initial): a helper that only screens import stays with the screens that load it, so
            // the back office does not load the till's cart and scanner, nor the till the back
            // office's date pickers, before it draws.
            { name: (id, ctx) => (isSmallHelper(id, (m) => ctx.getModuleInfo(m)) ? "utils" : null), tags: ["$initial"], priority: 5 },
          ],
        },
      },
    },
  },
  test: {
    include: ["src/**/__tests__/**/*.test.{ts,tsx}"],
    environment: "node",
    // Worker threads rather than a process a file: each file still gets a module graph and an
    // environment of its own, without starting a process: a quarter less processor time.
    pool: "threads",
    // One worker a core the run may use (vitest's own default leaves one core out, which on
    // a two-core machine halves the run's speed: the main process mostly waits).
    maxWorkers: availableParallelism(),
    // Limits only end a hung test: a busy two-core machine runs far slower than a developer's.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
}));
