// Times of commits as a person reads them: "3 hours ago", a date after a
// week.
import { currentLanguage } from "../i18n";

const UNITS: [Intl.RelativeTimeFormatUnit, number][] = [
  ["second", 60],
  ["minute", 60],
  ["hour", 24],
  ["day", 7],
];

export function relativeTime(ms: number, now = Date.now()): string {
  if (ms <= 0) return "";
  let value = (ms - now) / 1000;
  for (const [unit, size] of UNITS) {
    if (Math.abs(value) < size) return new Intl.RelativeTimeFormat(currentLanguage(), { numeric: "auto" }).format(Math.round(value), unit);
    value /= size;
  }
  return new Date(ms).toLocaleDateString(currentLanguage(), { dateStyle: "medium" });
}

export function fullTime(ms: number): string {
  return ms > 0 ? new Date(ms).toLocaleString(currentLanguage(), { dateStyle: "medium", timeStyle: "short" }) : "";
}
