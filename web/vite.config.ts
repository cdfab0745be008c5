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
        manualChunks(id, { getModuleInfo }) {
          if (id.includes("node_modules")) {
            // Anchored to the package folder: "@floating-ui/react-dom" is menu code, not React.
            if (/[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]/.test(id)) return "react";
            if (id.includes("@tanstack")) return "query";
            // One file for the icons: a file apiece costs more in headers and imports than the icons weigh.
            if (id.includes("lucide-react")) return "icons";
            return undefined;
          }
          // The small helpers share one file: a file apiece costs more in its name, imports and
          // compression than its code weighs. Chosen by rule, not by name: a new helper joins them.
          if (isSmallHelper(id, getModuleInfo)) return "utils";
          return undefined;
        },
      },
    },
  },
  test: {
    include: ["src/**/__tests__/**/*.test.{ts,tsx}"],
    environment: "node",
    // One worker a core the run may use (vitest's own default leaves one core out, which on
    // a two-core machine halves the run's speed: the main process mostly waits).
    maxWorkers: availableParallelism(),
    // Limits only end a hung test: a busy two-core machine runs far slower than a developer's.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
}));
