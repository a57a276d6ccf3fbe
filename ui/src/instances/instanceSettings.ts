import type { Config, InstanceLaunchConfig, LaunchConfig } from "../types";

// What the instance settings write into an instance's own launch settings.

// Switching the instance's own settings on starts them from the launcher-wide ones; a server without an
// address would only send the game to nowhere, so it is left out.
export function ownLaunchSettings(global: LaunchConfig): InstanceLaunchConfig {
  // Refreshing the account belongs to the launcher, not to one instance.
  const { server, ...fields }: Partial<LaunchConfig> = { ...global };
  delete fields.skip_refresh_account;
  const own: InstanceLaunchConfig = { ...fields, enable_instance_specific_settings: true };
  if (server && server.ip.trim() !== "") own.server = { ...server };
  return own;
}

// Switched off, the instance keeps nothing of its own.
export function noOwnLaunchSettings(): InstanceLaunchConfig {
  return { enable_instance_specific_settings: false };
}

// The advanced group's fields, which its reset takes from the launcher's defaults.
export const ADVANCED_FIELDS = [
  "gc",
  "extra_jvm_args",
  "extra_mc_args",
  "extra_class_paths",
  "execute_before_launch",
  "wrap_command",
  "execute_after_launch",
  "ignore_invalid_minecraft_certificates",
  "ignore_patch_discrepancies",
] as const satisfies readonly (keyof LaunchConfig & keyof InstanceLaunchConfig)[];
type AdvancedField = (typeof ADVANCED_FIELDS)[number];

export function resetAdvanced(own: InstanceLaunchConfig, defaults: Config): void {
  for (const field of ADVANCED_FIELDS) (own as Partial<Record<AdvancedField, unknown>>)[field] = defaults.launch[field];
}

// The pictures the file picker offers for a background.
export const PICTURE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "gif", "bmp", "avif", "svg", "ico"];
