// What logic outside the components needs of the catalogue: a message by key with its named values, and for
// a message with plural forms the count that picks one. The `t` of `useI18n()` is one.
export type Translate = (key: string, named: Record<string, unknown>, plural?: number) => string;
