import { call } from "../commands";
import { useDialogStore } from "../stores/dialog";

// The footer's multiplayer button: the room manager when the extension is in place, else its description
// with the offer to download it.
export async function openMultiplayer(): Promise<void> {
  const dialogs = useDialogStore();
  const valid = await call("plugin:multiplayer|cmd_check_library_valid").then(
    () => true,
    () => false,
  );
  dialogs.open("multiplayerExtension", { currentComponent: valid ? "manager" : "downloadDescription" });
}
