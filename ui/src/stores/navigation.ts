import { defineStore } from "pinia";
import { ref } from "vue";

export const PAGES = ["game", "launch", "accounts", "settings", "setup"] as const;
export type Page = (typeof PAGES)[number];

export const useNavigationStore = defineStore("navigation", () => {
  const currentPage = ref<Page>("game");
  const history = ref<Page[]>([]);

  // The launch page never enters the history: going back from a page opened during a launch must not
  // land on a launch that has ended.
  function navigate(page: Page): void {
    if (page !== currentPage.value && currentPage.value !== "launch") history.value.push(currentPage.value);
    currentPage.value = page;
  }

  function back(): void {
    const page = history.value.pop();
    if (page !== undefined) currentPage.value = page;
  }

  return { currentPage, history, navigate, back };
});
