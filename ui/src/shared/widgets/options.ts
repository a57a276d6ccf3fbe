// One choice of a select or drop-down list. `label` is shown as text, never as HTML.
export interface SelectOption<T> {
  value: T;
  label: string;
  disabled?: boolean;
}
