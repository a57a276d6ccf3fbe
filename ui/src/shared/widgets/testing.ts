import { createCatalogue } from "../../i18n";

// Mount options for a widget under test: the catalogue in English, as the player's page has it.
export function widgetOptions() {
  const i18n = createCatalogue();
  i18n.global.locale.value = "en_us";
  return { global: { plugins: [i18n] } };
}
