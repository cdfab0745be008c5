import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { availableParallelism } from "node:os";
import { fileURLToPath, URL } from "node:url";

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
    rollupOptions: {
      output: {
        manualChunks(id: string) {
          if (id.includes("node_modules")) {
            // Anchored to the package folder: "@floating-ui/react-dom" is menu code, not React.
            if (/[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]/.test(id)) return "react";
            if (id.includes("@tanstack")) return "query";
            // One file for the icons: a file apiece costs more in headers and imports than the icons weigh.
            if (id.includes("lucide-react")) return "icons";
          }
          // The keeper of idempotency keys and what the dialogs tell of it go together to every create path.
          if (/[\\/]src[\\/](lib[\\/]api[\\/]idempotency|components[\\/]Attempt)\./.test(id)) return "idempotency";
          // The small helpers likewise share one file, with the few-line modules and small fields and
          // frames that several screens share, and the bridge's call and listen: a file apiece costs
          // more in its name, imports and compression than its code weighs.
          if (/[\\/]src[\\/](utils[\\/]|lib[\\/](payment-open|print-only|catalog-types|print-count)\.|components[\\/](shift-report-data|PageHeader|SwitchRow|ChoiceSelect|PhoneInput|MoneyInput|ConfirmDialog|ui[\\/](badge|card|table|skeleton))\.|lib[\\/]desktop[\\/](invoke|listen)\.)/.test(id)) return "utils";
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
