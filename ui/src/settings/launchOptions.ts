import type { GcType, LaunchConfig } from "../types";

// The launch options the shared field group edits. The instance settings bind the same group to an
// instance's own values, so every field is one of `LaunchConfig`'s.
export type LaunchOptions = Pick<
  LaunchConfig,
  | "width"
  | "height"
  | "fullscreen"
  | "quit_app_after_launch"
  | "auto_memory"
  | "max_memory"
  | "gc"
  | "extra_jvm_args"
  | "extra_mc_args"
  | "extra_class_paths"
  | "execute_before_launch"
  | "wrap_command"
  | "execute_after_launch"
  | "ignore_invalid_minecraft_certificates"
  | "ignore_patch_discrepancies"
  | "skip_check_files"
>;

export const GC_TYPES: readonly GcType[] = ["G1", "Z", "Parallel", "Serial"];

// The fields of the advanced group that its reset brings back, at their default values.
export const ADVANCED_DEFAULTS = {
  gc: "G1",
  extra_jvm_args: "",
  extra_mc_args: "",
  extra_class_paths: "",
  execute_before_launch: "",
  wrap_command: "",
  execute_after_launch: "",
  ignore_invalid_minecraft_certificates: false,
  ignore_patch_discrepancies: false,
} as const satisfies Partial<LaunchOptions>;

export type AdvancedField = keyof typeof ADVANCED_DEFAULTS;
export const ADVANCED_FIELDS = Object.keys(ADVANCED_DEFAULTS) as AdvancedField[];

// Whether the advanced group differs from the defaults (the reset is offered only then). A field an
// instance leaves unset (null) takes the launcher-wide value and is no change of its own.
export function advancedDiffers(options: Partial<Record<AdvancedField, unknown>>): boolean {
  return ADVANCED_FIELDS.some((k) => options[k] !== undefined && options[k] !== null && options[k] !== ADVANCED_DEFAULTS[k]);
}

// The advanced fields of a full configuration, for the reset.
export function advancedOf(launch: LaunchConfig): Pick<LaunchConfig, AdvancedField> {
  return Object.fromEntries(ADVANCED_FIELDS.map((k) => [k, launch[k]])) as Pick<LaunchConfig, AdvancedField>;
}

// One edit of the field group: a field and its new value.
export type LaunchOptionsChange = { [K in keyof LaunchOptions]: { key: K; value: LaunchOptions[K] } }[keyof LaunchOptions];

export function applyLaunchChange(target: LaunchOptions, change: LaunchOptionsChange): void {
  (target as Record<keyof LaunchOptions, unknown>)[change.key] = change.value;
}
