// Ids of vaults, notes, journal entries and trash records: random version-4
// UUIDs in lower case.
export const newId = (): string => crypto.randomUUID().toLowerCase();

const UUID_FORM = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export const hasUuidForm = (text: string) => UUID_FORM.test(text);
