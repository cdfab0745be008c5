import { forwardRef, useState, type InputHTMLAttributes } from "react";
import { Eye, EyeOff } from "lucide-react";
import { Input } from "./ui/input";
import { useT } from "@/lib/i18n";

export const PasswordInput = forwardRef<HTMLInputElement, Omit<InputHTMLAttributes<HTMLInputElement>, "type">>(
  function PasswordInput(props, ref) {
    const t = useT();
    const [shown, setShown] = useState(false);
    return (
      <div className="password-input">
        <Input ref={ref} type={shown ? "text" : "password"} {...props} />
        <button
          type="button"
          className="password-toggle"
          aria-label={shown ? t.common.hidePassword : t.common.showPassword}
          onClick={() => setShown((s) => !s)}
        >
          {shown ? <EyeOff size={16} aria-hidden /> : <Eye size={16} aria-hidden />}
        </button>
      </div>
    );
  },
);
