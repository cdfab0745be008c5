import type { InputHTMLAttributes } from "react";
import { Input } from "./ui/input";
import { formatPhoneInput } from "@/utils/phone";

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & {
  value: string;
  onChange: (text: string) => void;
};

export default function PhoneInput({ value, onChange, ...rest }: Props) {
  return (
    <Input
      type="tel"
      inputMode="tel"
      autoComplete="tel"
      placeholder="+998 90 123 45 67"
      value={value}
      onChange={(e) => {
        const next = e.target.value;
        onChange(next.length < value.length ? next : formatPhoneInput(next));
      }}
      {...rest}
    />
  );
}
