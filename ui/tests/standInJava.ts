// A stand-in Java for launches of the launcher's own test game (lib/launch/tests/data/Game.java): a call naming
// the game's main class runs the test game with the game's arguments; any other call (a version probe) goes to
// the machine's Java.

import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const REPO = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

// Writes the stand-in (and the compiled game) into `dir`; its path.
export function standInJava(dir: string): string {
  const classes = join(dir, "game");
  mkdirSync(classes, { recursive: true });
  execFileSync("javac", ["--release", "8", "-d", classes, join(REPO, "lib/launch/tests/data/Game.java")]);
  const java = execFileSync("bash", ["-c", "readlink -f \"$(command -v java)\""]).toString().trim();
  const script = join(dir, "java");
  writeFileSync(
    script,
    `#!/bin/bash
args=("$@")
# Java 9 and later get their arguments in a file, one quoted element to a line (the test's hold no quote or
# backslash to unescape).
if [ $# -eq 1 ] && [ "\${1:0:1}" = @ ]; then
  args=()
  while IFS= read -r line; do args+=("\${line:1:\${#line}-2}"); done < "\${1:1}"
fi
for i in "\${!args[@]}"; do
  if [ "\${args[$i]}" = net.minecraft.client.main.Main ]; then
    exec '${java}' -cp '${classes}' Game "\${args[@]:$((i + 1))}"
  fi
done
exec '${java}' "$@"
`,
  );
  chmodSync(script, 0o755);
  return script;
}
