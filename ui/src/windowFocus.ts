import { ref } from "vue";

// Whether the launcher's window has the keyboard focus (title-bar buttons, music volume).
export const windowFocused = ref(typeof document === "undefined" ? true : document.hasFocus());

export function followWindowFocus(): () => void {
  const on = () => (windowFocused.value = true);
  const off = () => (windowFocused.value = false);
  window.addEventListener("focus", on);
  window.addEventListener("blur", off);
  return () => {
    window.removeEventListener("focus", on);
    window.removeEventListener("blur", off);
  };
}
