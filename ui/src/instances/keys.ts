// Whether a key pressed with `target` focused is typed text (a field, an editable area, a select list), which
// the page's own shortcuts must leave alone.
export function typingIn(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (target instanceof HTMLInputElement) return !["checkbox", "radio", "button", "submit", "range"].includes(target.type);
  return target.closest("[role=menu], [role=listbox], [role=combobox]") !== null;
}
