import type { MessageKey } from "../i18n";
import { LARGEST_EXACT, type WholeBounds } from "../shared/widgets/wholeNumber";
import type { Config } from "../types";

// The number settings of the configuration, each with the whole numbers it can hold and the name the settings
// page gives it. The back end reads each into an unsigned integer; where the launcher makes use of less (256
// transfers at once at most; a window or a heap of at least a pixel or 256 MB), the bounds say so. Every
// number field of a setting takes its bounds from here, and the configuration store refuses any other value.
export interface NumberSetting extends WholeBounds {
  label: MessageKey;
}

export const NUMBER_SETTINGS = {
  "launch.width": { min: 1, max: LARGEST_EXACT, label: "settings.game.width" },
  "launch.height": { min: 1, max: LARGEST_EXACT, label: "settings.game.height" },
  "launch.max_memory": { min: 256, max: LARGEST_EXACT, label: "settings.game.manualMemory" },
  "download.max_connections": { min: 1, max: 256, label: "settings.download.maxConnections" },
  "download.max_download_speed": { min: 0, max: LARGEST_EXACT, label: "settings.download.maxSpeed" },
  "music.main_volumn": { min: 0, max: 100, label: "settings.audio.masterVolume" },
  "music.main_volumn_background": { min: 0, max: 100, label: "settings.audio.backgroundVolume" },
} as const satisfies Record<string, NumberSetting>;

export type NumberSettingPath = keyof typeof NUMBER_SETTINGS;
export const NUMBER_SETTING_PATHS = Object.keys(NUMBER_SETTINGS) as NumberSettingPath[];

// The bounds a number field of the setting is given.
export function boundsOf(path: NumberSettingPath): WholeBounds {
  return { min: NUMBER_SETTINGS[path].min, max: NUMBER_SETTINGS[path].max };
}

type Section = Record<string, unknown>;

export function numberSettingOf(config: Config, path: NumberSettingPath): unknown {
  const [section, key] = path.split(".");
  return (config[section as keyof Config] as Section)[key];
}

export function setNumberSetting(config: Config, path: NumberSettingPath, value: unknown): void {
  const [section, key] = path.split(".");
  (config[section as keyof Config] as Section)[key] = value;
}
