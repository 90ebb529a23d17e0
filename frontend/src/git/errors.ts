// What a person is shown for a failed Git call: the sentence of its code when
// the page knows the code, else the native side's message.
import { GitError, errorText } from "../bridge/errors";
import { t } from "../i18n";

export function gitErrorText(error: unknown): string {
  if (error instanceof GitError && error.code !== null) return t(`gitErrors.${error.code}`);
  return errorText(error);
}
