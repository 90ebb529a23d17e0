// en-AU has no texts of its own: it reads en-GB, then en-US.
import type { OwnTexts } from "./ownTexts";

export const enAU: OwnTexts = {};
