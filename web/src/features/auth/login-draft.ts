import { useState } from "react";

/**
 * What the cashier chose and typed on the sign-in page. A language change
 * rebuilds every screen; the face, the e-mail and an open pairing form must
 * come back as they were, so they live here for the page load rather than in
 * the components. Passwords are never kept.
 */
interface LoginDraft {
  pairing: boolean;
  passwordAsked: boolean;
  email: string;
  storeAddress: string | null;
  pairAddress: string;
  pairCode: string;
  pairName: string | null;
}

const blank = (): LoginDraft => ({
  pairing: false,
  passwordAsked: false,
  email: "",
  storeAddress: null,
  pairAddress: "https://",
  pairCode: "",
  pairName: null,
});

let draft = blank();

/** Like useState, but the value outlives the component until the draft is cleared. */
export function useDraft<K extends keyof LoginDraft>(key: K): [LoginDraft[K], (value: LoginDraft[K]) => void] {
  const [value, setValue] = useState<LoginDraft[K]>(() => draft[key]);
  return [
    value,
    (next) => {
      draft[key] = next;
      setValue(next);
    },
  ];
}

/** After a sign-in the next visit starts afresh. */
export function clearLoginDraft(): void {
  draft = blank();
}
