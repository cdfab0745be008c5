import type { InputHTMLAttributes } from "react";
import { Input } from "./ui/input";
import { useT } from "@/lib/i18n";
import { groupDigits, parseMoney } from "@/utils/money";

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & {
  value: string;
  onChange: (text: string) => void;
};

/** A so'm amount as typed; the owner reads it with parseMoney. */
export default function MoneyInput({ value, onChange, onBlur, ...rest }: Props) {
  const t = useT();
  return (
    <div className="money-input">
      <Input
        inputMode="decimal"
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onBlur={(e) => {
          const v = parseMoney(e.target.value);
          if (v !== null && v % 100 === 0) onChange(groupDigits(v / 100));
          onBlur?.(e);
        }}
        {...rest}
      />
      <span className="money-suffix">{t.common.som}</span>
    </div>
  );
}
