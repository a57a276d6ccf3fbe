// The stand-in rooms library, put where the multiplayer extension's download leaves the real one.

import { copyFileSync, mkdirSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const STANDINS = process.env.TOVEL_STANDINS ?? resolve(dirname(fileURLToPath(import.meta.url)), "../../build/release/standins");

export function installRoomsLibrary(dataRoot: string): void {
  const file = readdirSync(STANDINS).find((f) => /^tovel_varnel_.*\.so$/.test(f));
  if (!file) throw new Error(`no stand-in rooms library in ${STANDINS}`);
  const folder = join(dataRoot, "runtime", "tovel-varnel");
  mkdirSync(folder, { recursive: true });
  copyFileSync(join(STANDINS, file), join(folder, file));
}
