// Which form of a message with several " | "-separated forms a count takes.
export function pluralForm(locale: string, n: number, forms: number): number {
  let form: number;
  if (locale === "ru_ru" || locale === "pl_pl") {
    const teen = n > 10 && n < 20;
    const one = n % 10 === 1;
    if (n === 0) form = 0;
    else if (forms < 4) form = one && !teen ? 1 : 2;
    else if (one && !teen) form = 1;
    else if (!teen && n % 10 >= 2 && n % 10 <= 4) form = 2;
    else form = 3;
  } else if (forms === 2) {
    form = n === 1 ? 0 : 1;
  } else {
    form = Math.min(Math.abs(n), 2);
  }
  return Math.min(form, Math.max(forms - 1, 0));
}
