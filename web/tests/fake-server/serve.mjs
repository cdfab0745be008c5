// The fake shop server as a process of its own, for the C++ tests that put it
// behind their fake of the device's protocol:
//   node serve.mjs [--scenario NAME]
// Listens on 127.0.0.1 on a free port, in forwarded mode, and prints one line
// {"port":N} once it accepts connections. Ends on SIGTERM, or when the test
// that started it is gone (so a crashed test leaves no server behind).
import { fileURLToPath } from "node:url";
import { startFakeServer } from "./server.mjs";

const args = process.argv.slice(2);
const at = args.indexOf("--scenario");
const scenario = at >= 0 ? args[at + 1] ?? null : null;
const distDir = fileURLToPath(new URL("../../dist/", import.meta.url));

const server = await startFakeServer({ distDir, forwarded: true, scenario });
process.stdout.write(JSON.stringify({ port: server.port }) + "\n");
const stop = () => void server.close().then(() => process.exit(0));
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
const parent = process.ppid;
setInterval(() => {
  if (process.ppid !== parent) stop();
}, 1000).unref();
