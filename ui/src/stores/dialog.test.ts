import { createPinia, setActivePinia } from "pinia";
import { beforeEach, describe, expect, it } from "vitest";

import type { Account } from "../types";
import { useDialogStore } from "./dialog";

const account: Account = { type: "Offline", data: { name: "Steve", uuid: "00000000-0000-0000-0000-000000000000", skin: null } };

beforeEach(() => setActivePinia(createPinia()));

describe("dialog store", () => {
  it("opens with the given fields and closes back to the initial ones", () => {
    const dialogs = useDialogStore();
    dialogs.open("uploadSkin", { accountType: "Yggdrasil", capeUrl: "data:image/png;base64,AA" });
    expect({ ...dialogs.uploadSkin }).toEqual({
      visible: true,
      accountType: "Yggdrasil",
      skinUrl: "",
      capeUrl: "data:image/png;base64,AA",
      textureType: "skin",
    });
    dialogs.close("uploadSkin");
    expect({ ...dialogs.uploadSkin }).toEqual({
      visible: false,
      accountType: null,
      skinUrl: "",
      capeUrl: "",
      textureType: "skin",
    });
  });

  it("starts a second opening from the initial fields, not from what the first one left", () => {
    const dialogs = useDialogStore();
    dialogs.open("multiplayerExtension", { currentComponent: "manager" });
    dialogs.multiplayerExtension.multiplayerManagerComponent = "codeEntry";
    dialogs.open("multiplayerExtension");
    expect(dialogs.multiplayerExtension.currentComponent).toBe("downloadDescription");
    expect(dialogs.multiplayerExtension.multiplayerManagerComponent).toBe("waiting");
  });

  it("touches only the named entry and keeps writes to `visible` working", () => {
    const dialogs = useDialogStore();
    dialogs.open("confirmDeleteAccount", { account });
    dialogs.updateApp.visible = true;
    dialogs.close("updateApp");
    expect(dialogs.confirmDeleteAccount).toMatchObject({ visible: true, account });
    expect(dialogs.updateApp.visible).toBe(false);
  });

  it("asks for the subject of a dialog that has one", () => {
    const dialogs = useDialogStore();
    // @ts-expect-error the reminder needs its version
    dialogs.open("updateReminder");
    // @ts-expect-error no instance to delete
    dialogs.open("confirmDeleteInstance", { instanceToDelete: null });
    // @ts-expect-error a dialog without fields takes none
    dialogs.open("accountAdd", { visible: false });
    dialogs.close("updateReminder");
  });
});
