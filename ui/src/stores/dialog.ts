import { defineStore } from "pinia";
import { reactive } from "vue";

import type { Account, Instance } from "../types";

// One entry per dialog of `DialogRoot`; a dialog shows while its entry is visible.
export const useDialogStore = defineStore("dialog", () => ({
  updateReminder: reactive({ visible: false, version: "" }),
  updateApp: reactive({ visible: false }),
  createInstance: reactive({ visible: false }),
  confirmDeleteInstance: reactive({ visible: false, instanceToDelete: null as Instance | null }),
  confirmDeleteAccount: reactive({ visible: false, account: null as Account | null }),
  confirmDeleteSave: reactive({ visible: false, folderName: "", levelName: "" }),
  uploadSkin: reactive({
    visible: false,
    accountType: null as Account["type"] | null,
    skinUrl: "",
    capeUrl: "",
    textureType: "skin" as "skin" | "cape",
  }),
  confirmQuitApp: reactive({ visible: false }),
  noAccountError: reactive({ visible: false }),
  noSuitableJavaError: reactive({ visible: false }),
  accountRefreshFailed: reactive({ visible: false }),
  multiplayerExtension: reactive({
    visible: false,
    currentComponent: "downloadDescription",
    multiplayerManagerComponent: "waiting",
  }),
  accountAdd: reactive({ visible: false }),
}));
