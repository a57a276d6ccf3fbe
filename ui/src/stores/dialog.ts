import { defineStore } from "pinia";
import { reactive } from "vue";

import type { Account, Instance } from "../types";

// The extra fields of each dialog of `DialogRoot`, at their initial values (the values again after it closes).
const INITIAL = {
  updateReminder: () => ({ version: "" }),
  updateApp: () => ({}),
  createInstance: () => ({}),
  confirmDeleteInstance: () => ({ instanceToDelete: null as Instance | null }),
  confirmDeleteAccount: () => ({ account: null as Account | null }),
  confirmDeleteSave: () => ({ folderName: "", levelName: "" }),
  uploadSkin: () => ({
    accountType: null as Account["type"] | null,
    skinUrl: "",
    capeUrl: "",
    textureType: "skin" as "skin" | "cape",
  }),
  confirmQuitApp: () => ({}),
  noAccountError: () => ({}),
  noSuitableJavaError: () => ({}),
  accountRefreshFailed: () => ({}),
  multiplayerExtension: () => ({
    // Which of the dialog's views shows, and which view of the room manager.
    currentComponent: "downloadDescription" as string,
    multiplayerManagerComponent: "waiting" as string,
  }),
  accountAdd: () => ({}),
};

export type DialogName = keyof typeof INITIAL;
export type DialogFields<N extends DialogName> = ReturnType<(typeof INITIAL)[N]>;
export type DialogEntry<N extends DialogName> = { visible: boolean } & DialogFields<N>;

// What `open` must be given: the subject of a dialog that has one; fields with a sound initial value may be left out.
interface OpenFields {
  updateReminder: { version: string };
  confirmDeleteInstance: { instanceToDelete: Instance };
  confirmDeleteAccount: { account: Account };
  confirmDeleteSave: { folderName: string; levelName: string };
  uploadSkin: { accountType: Account["type"] } & Partial<Omit<DialogFields<"uploadSkin">, "accountType">>;
  multiplayerExtension: Partial<DialogFields<"multiplayerExtension">>;
}
export type OpenArgs<N extends DialogName> = N extends keyof OpenFields
  ? Partial<OpenFields[N]> extends OpenFields[N]
    ? [fields?: OpenFields[N]]
    : [fields: OpenFields[N]]
  : [];

const NAMES = Object.keys(INITIAL) as DialogName[];

// One entry per dialog; a dialog shows while its entry is visible.
export const useDialogStore = defineStore("dialog", () => {
  const entries = Object.fromEntries(
    NAMES.map((name) => [name, reactive({ visible: false, ...INITIAL[name]() })]),
  ) as { [N in DialogName]: DialogEntry<N> };

  // Shows a dialog with the given fields; any field not given starts from its initial value.
  function open<N extends DialogName>(name: N, ...fields: OpenArgs<N>): void {
    Object.assign(entries[name], INITIAL[name](), fields[0] ?? {}, { visible: true });
  }

  // Hides a dialog and puts its fields back to their initial values, so the next opening starts afresh.
  function close(name: DialogName): void {
    Object.assign(entries[name], INITIAL[name](), { visible: false });
  }

  return { ...entries, open, close };
});
