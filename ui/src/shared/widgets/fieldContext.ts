import { computed, inject, provide, type ComputedRef, type InjectionKey, type Ref } from "vue";

// A setting row names the control it holds: a switch, select or slider placed in a `SettingItem` without a
// label of its own takes the row's title as its accessible name, its description as its description, and
// the row's disabled state.
export interface FieldContext {
  labelId: string;
  descriptionId: Ref<string | undefined>;
  disabled: Ref<boolean>;
}

const KEY: InjectionKey<FieldContext> = Symbol("field");

export function provideField(context: FieldContext): void {
  provide(KEY, context);
}

// The ARIA naming and the disabled state a control renders with: its own label wins over the row's.
export function useField(own: () => { label?: string; disabled?: boolean }): {
  labelledBy: ComputedRef<string | undefined>;
  describedBy: ComputedRef<string | undefined>;
  disabled: ComputedRef<boolean>;
} {
  const field = inject(KEY, null);
  return {
    labelledBy: computed(() => (own().label ? undefined : field?.labelId)),
    describedBy: computed(() => field?.descriptionId.value),
    disabled: computed(() => Boolean(own().disabled) || Boolean(field?.disabled.value)),
  };
}
