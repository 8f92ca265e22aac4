// The page's side of the updater: the update section, its records and texts.
export * from "./api";
export { UPDATE_ERROR_CODES, updateErrorKey, updateErrorText } from "./errorText";
export { formatBytes } from "./model";
export { UpdateSettingsSection } from "./UpdateSettingsSection";
export type { UpdateSectionForm, UpdateSettingsSectionProps } from "./UpdateSettingsSection";
