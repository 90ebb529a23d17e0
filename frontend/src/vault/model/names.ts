// The rules a new note, folder or file name must keep, including the ones
// that let a vault travel to Windows.
import { VaultModelError } from "./errors";

const WINDOWS_CHARACTERS = /[<>:"\\|?*]/;
// Control characters: C0, DEL and C1.
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
const DEVICE_NAMES = /^(con|prn|aux|nul|com[1-9¹²³]|lpt[1-9¹²³])$/i;

// The name, or the reason it is refused.
export function nameProblem(name: string): string | null {
  if (name.trim() === "") return "Enter a note title";
  if (name === "." || name === "..") return "A note cannot be named . or ..";
  if (name.startsWith(".")) return "A name cannot begin with “.”";
  if (name.includes("/")) return "A name cannot contain “/”";
  if (CONTROL.test(name)) return "A name cannot contain control characters";
  if (WINDOWS_CHARACTERS.test(name)) return "A name cannot contain < > : \" \\ | ? or *";
  if (/[ .]$/.test(name)) return "A name cannot end with a blank or “.”";
  const stem = name.includes(".") ? name.slice(0, name.indexOf(".")) : name;
  if (DEVICE_NAMES.test(stem)) return `“${stem}” is reserved by Windows`;
  return null;
}

export function checkName(name: string): void {
  const problem = nameProblem(name);
  if (problem !== null) throw new VaultModelError("invalidFileName", problem);
}
